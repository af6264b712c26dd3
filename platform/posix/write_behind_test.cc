// SPDX-License-Identifier: GPL-2.0-or-later
// Writes to files opened for writing are held back in blocks: whatever a
// sequence of writes, seeks, duplicates, reads and closes does, the file
// ends as plain writes would leave it, every look sees every byte written,
// and a write that fails on its way to the disk fails the file's next
// Write and its Close.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/hidden_name.h"
#include "platform/posix/posix_files.h"
#include "platform/sim/file_size_limit.h"
#include "platform/sim/sim_files.h"

namespace korvane {
namespace {

constexpr size_t kBlock = WriteBehind::kBlock;
constexpr uint16_t kDate = (2024 - 1980) << 9 | 3 << 5 | 15;
constexpr uint16_t kTime = 13 << 11 | 45 << 5 | 15;

enum class Do {
  kWrite,      // count bytes through the file
  kWriteCopy,  // count bytes through the duplicate
  kSeek,       // the file to offset
  kSeekCopy,   // the duplicate to offset
  kDuplicate,
  kCloseCopy,
  kCloseFile,  // the duplicate, if any, stays open
  kRead,       // count bytes through the file
  kSetTime,
  kLook,       // the file's size and bytes by name, as a listing sees them
};

struct Step {
  Do what;
  size_t n = 0;
};

using Steps = std::vector<Step>;

Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Steps Times(size_t times, Step step) { return Steps(times, step); }

// What plain writes at one shared offset leave.
struct Model {
  std::string disk;
  size_t at = 0;

  void Write(const std::string& bytes) {
    if (at > disk.size()) disk.resize(at, '\0');
    disk.replace(at, bytes.size(), bytes);
    at += bytes.size();
  }
  std::string Read(size_t count) {
    const std::string bytes = at < disk.size() ? disk.substr(at, count) : std::string();
    at += bytes.size();
    return bytes;
  }
};

class WriteBehindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 13 + i / 253) & 0xFF);
  }
  void TearDown() override { CloseBoth(); }

  void CloseBoth() {
    if (copy != kNoFile) files.Close(copy);
    if (file != kNoFile) files.Close(file);
    copy = file = kNoFile;
  }
  /// A new, empty upload file for the next row.
  void Begin() {
    CloseBoth();
    files.RemoveHidden(path.c_str(), "UPLOAD");
    taken = 0;
    bool exists = false;
    file = files.CreateHidden(path.c_str(), "UPLOAD", exists);
    ASSERT_NE(file, kNoFile);
  }

  // Each write takes bytes not written before, so a misplaced one shows.
  std::string Fresh(size_t count) {
    const std::string bytes = source.substr(taken, count);
    taken += count;
    return bytes;
  }

  /// The hidden file's bytes as a reader by name finds them.
  std::string OnDisk() const { return area.ReadFile(*HiddenName("UP.BIN", "UPLOAD")); }
  int64_t ListedSize() {
    HiddenEntry entry;
    return files.FindFirstHidden(area.Path().c_str(), entry) ? entry.size : -1;
  }

  /// Runs a step; whether it reported success (a look always does).
  bool Run(const Step& step, Model& model) {
    const auto bytes = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
    switch (step.what) {
      case Do::kWrite:
      case Do::kWriteCopy: {
        const std::string fresh = Fresh(step.n);
        const FileHandle through = step.what == Do::kWrite ? file : copy;
        if (files.Write(through, bytes(fresh), fresh.size()) != static_cast<int64_t>(fresh.size())) return false;
        model.Write(fresh);
        return true;
      }
      case Do::kSeek:
      case Do::kSeekCopy:
        if (files.Seek(step.what == Do::kSeek ? file : copy, static_cast<int64_t>(step.n)) !=
            static_cast<int64_t>(step.n)) {
          return false;
        }
        model.at = step.n;
        return true;
      case Do::kDuplicate: copy = files.Duplicate(file); return copy != kNoFile;
      case Do::kCloseCopy: {
        const bool closed = files.Close(copy);
        copy = kNoFile;
        return closed;
      }
      case Do::kCloseFile: {
        const bool closed = files.Close(file);
        file = kNoFile;
        return closed;
      }
      case Do::kRead: {
        std::string got(step.n, '\0');
        const int64_t n = files.Read(file, reinterpret_cast<uint8_t*>(got.data()), step.n);
        if (n < 0) return false;
        got.resize(static_cast<size_t>(n));
        EXPECT_EQ(got, model.Read(step.n));
        return true;
      }
      case Do::kSetTime: return files.SetFileTime(file, kDate, kTime);
      case Do::kLook:
        if (checkLooks) {
          EXPECT_EQ(ListedSize(), static_cast<int64_t>(model.disk.size()));
          EXPECT_TRUE(OnDisk() == model.disk) << "what is on the disk differs from what was written";
        } else {
          ListedSize();
        }
        return true;
    }
    return false;
  }

  sim::TempDir area;
  PosixFiles files;
  const std::string path = area.Path() + "UP.BIN";
  std::string source = std::string(5 * kBlock, '\0');
  size_t taken = 0;
  FileHandle file = kNoFile;
  FileHandle copy = kNoFile;
  bool checkLooks = true;
};

TEST_F(WriteBehindTest, EverySequenceLeavesTheFileAsPlainWritesWould) {
  struct Row {
    const char* name;
    Steps steps;
  };
  const Row rows[] = {
      {"packets of 256 bytes over several blocks", Times(3 * kBlock / 256 + 5, {Do::kWrite, 256})},
      {"sizes that straddle the block",
       Times(70, {Do::kWrite, 1000}) + Steps{{Do::kWrite, kBlock}, {Do::kWrite, kBlock + 1}, {Do::kWrite, 1},
                                             {Do::kWrite, kBlock - 1}, {Do::kWrite, 2}}},
      {"seeks back over held bytes and past the end",
       {{Do::kWrite, 300}, {Do::kSeek, 100}, {Do::kWrite, 50}, {Do::kSeek, 1000}, {Do::kWrite, 5},
        {Do::kSeek, 0}, {Do::kWrite, 1}, {Do::kLook}, {Do::kSeek, 2000}, {Do::kWrite, kBlock + 10}}},
      {"a copy writes on where the original stopped",
       {{Do::kDuplicate}, {Do::kWrite, 300}, {Do::kWriteCopy, 200}, {Do::kWrite, 100}, {Do::kCloseCopy},
        {Do::kWrite, 50}}},
      {"a seek through the copy places what is held before it",
       {{Do::kWrite, 300}, {Do::kDuplicate}, {Do::kSeekCopy, 0}, {Do::kWrite, 10}, {Do::kSeekCopy, 299},
        {Do::kWriteCopy, 20}, {Do::kWrite, 5}}},
      {"reads see every byte written",
       {{Do::kWrite, 300}, {Do::kSeek, 0}, {Do::kRead, 400}, {Do::kWrite, 10}, {Do::kSeek, 250},
        {Do::kRead, 100}, {Do::kWrite, 7}, {Do::kRead, 10}, {Do::kSeek, 0}, {Do::kWrite, 10}, {Do::kRead, 20}}},
      {"the claim outlives the data handle, as an upload's does",
       Steps{{Do::kDuplicate}} + Times(10, {Do::kWrite, 256}) + Steps{{Do::kCloseFile}, {Do::kLook}}},
      {"looks by name see every byte",
       Steps{{Do::kWrite, 1000}, {Do::kLook}} + Times(300, {Do::kWrite, 256}) +
           Steps{{Do::kLook}, {Do::kSetTime}, {Do::kLook}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Begin();
    Model model;
    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_TRUE(Run(row.steps[i], model));
    }
    if (copy != kNoFile) {
      EXPECT_TRUE(Run({Do::kCloseCopy}, model));
    }
    if (file != kNoFile) {
      EXPECT_TRUE(Run({Do::kCloseFile}, model));
    }
    EXPECT_TRUE(OnDisk() == model.disk) << "the file differs from what was written";
  }
}

TEST_F(WriteBehindTest, TheTimeSetIsTheFilesLastChange) {
  const FileHandle plain = files.Create((area.Path() + "PLAIN.BIN").c_str());
  ASSERT_NE(plain, kNoFile);
  const std::string fresh = Fresh(1000);
  ASSERT_EQ(files.Write(plain, reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size()), 1000);
  ASSERT_TRUE(files.SetFileTime(plain, kDate, kTime));
  ASSERT_TRUE(files.Close(plain));
  const FileHandle stored = files.OpenRead((area.Path() + "PLAIN.BIN").c_str());
  ASSERT_NE(stored, kNoFile);
  uint16_t date = 0, time = 0;
  EXPECT_TRUE(files.GetFileTime(stored, date, time));
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(time, kTime);
  EXPECT_TRUE(files.Close(stored));
  EXPECT_EQ(area.ReadFile("PLAIN.BIN"), fresh);
}

// The disk takes no more than `limit` bytes of any file. From the step that
// first meets that, every step that reports fails, the close included; the
// file holds what was written before, in place.
TEST_F(WriteBehindTest, AWriteThatFailsOnItsWayToTheDiskFailsTheNextWriteAndTheClose) {
  checkLooks = false;  // a look may be what meets the limit
  struct Row {
    const char* name;
    int64_t limit;
    Steps steps;
    size_t firstFailing;
  };
  const Steps eight = Times(8, {Do::kWrite, 256});
  const Row rows[] = {
      {"held bytes that do not fit fail the close", 1000, eight + Steps{{Do::kCloseFile}}, 8},
      {"a block that does not fit fails the write that sends it, and all after", 100000,
       Times(600, {Do::kWrite, 256}), 2 * kBlock / 256},
      {"setting the time finds it", 1000, eight + Steps{{Do::kSetTime}, {Do::kWrite, 1}, {Do::kCloseFile}}, 8},
      {"a seek finds it", 1000, eight + Steps{{Do::kSeek, 0}, {Do::kWrite, 1}}, 8},
      {"a read finds it", 1000, eight + Steps{{Do::kRead, 10}, {Do::kWrite, 1}}, 8},
      {"a look by name finds it; the next write tells it", 1000,
       eight + Steps{{Do::kLook}, {Do::kWrite, 1}, {Do::kCloseFile}}, 9},
      {"closing the copy finds it; the file tells it too", 1000,
       Steps{{Do::kDuplicate}} + eight + Steps{{Do::kCloseCopy}, {Do::kWrite, 1}, {Do::kCloseFile}}, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Begin();
    Model model;
    {
      const sim::FileSizeLimit limit(row.limit);
      ASSERT_TRUE(limit.Set());
      for (size_t i = 0; i < row.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = row.steps[i];
        const bool reported = Run(step, model);
        if (step.what != Do::kLook) {
          EXPECT_EQ(reported, i < row.firstFailing);
        }
      }
      if (copy != kNoFile) {
        EXPECT_FALSE(Run({Do::kCloseCopy}, model));
      }
      if (file != kNoFile) {
        EXPECT_FALSE(Run({Do::kCloseFile}, model));
      }
    }
    EXPECT_TRUE(OnDisk() == model.disk.substr(0, static_cast<size_t>(row.limit)))
        << "the file is not what was written up to the limit";
  }
}

}  // namespace
}  // namespace korvane
