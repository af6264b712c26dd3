// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/posix/posix_files.h"

namespace korvane::sim {
namespace {

// Tests SimFiles over PosixFiles in a temporary directory of its own, then TempDir by itself. A
// test sets a fault or limit on files, makes calls through it, and checks both the returned value
// and what really reached the disk, which it reads through dir and so past the injected faults.
// One table test arms the numbered fault for one kind of call after another. The hidden file test
// moves a SimClock by hand, so that ages come out exact.
class SimFilesTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir.Path() + name; }
  FileHandle CreateWith(const std::string& name) { return files.Create(PathOf(name).c_str()); }
  int64_t WriteText(FileHandle file, const std::string& text) {
    return files.Write(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  TempDir dir;
  PosixFiles real;
  // Holds a reference to real, which must therefore be declared before it. With dir declared
  // first, the directory is removed last.
  SimFiles files{real};
};

TEST_F(SimFilesTest, WithoutFaultsItPassesEverythingThrough) {
  FileHandle out = CreateWith("DATA.BIN");
  ASSERT_NE(out, kNoFile);
  EXPECT_EQ(WriteText(out, "hello"), 5);
  EXPECT_TRUE(files.Close(out));
  EXPECT_EQ(dir.ReadFile("DATA.BIN"), "hello");

  FileHandle in = files.OpenRead(PathOf("DATA.BIN").c_str());
  ASSERT_NE(in, kNoFile);
  uint8_t buffer[16];
  EXPECT_EQ(files.Read(in, buffer, sizeof buffer), 5);
  // The end of the file gives 0, not a failure, and adds nothing to the total checked below.
  EXPECT_EQ(files.Read(in, buffer, sizeof buffer), 0);
  EXPECT_TRUE(files.Close(in));
  EXPECT_EQ(files.written, 5);
  EXPECT_EQ(files.read, 5);

  DirEntry entry;
  ASSERT_TRUE(files.FindFirst(PathOf("*.*").c_str(), kSearchFiles, entry));
  EXPECT_STREQ(entry.name, "DATA.BIN");
  EXPECT_EQ(entry.size, 5);
  EXPECT_FALSE(files.FindNext(entry));

  EXPECT_TRUE(files.Remove(PathOf("DATA.BIN").c_str()));
  EXPECT_FALSE(dir.Exists("DATA.BIN"));
}

TEST_F(SimFilesTest, OpenCountFollowsOpensAndCloses) {
  dir.Write("A.TXT", "a");
  FileHandle a = files.OpenRead(PathOf("A.TXT").c_str());
  FileHandle b = CreateWith("B.TXT");
  // A failed open yields no handle and must not be counted.
  EXPECT_EQ(files.OpenRead(PathOf("NONE.TXT").c_str()), kNoFile);
  EXPECT_EQ(files.OpenCount(), 2);
  files.Close(a);
  EXPECT_EQ(files.OpenCount(), 1);
  files.Close(b);
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(SimFilesTest, FreeSpaceCanBeSetAndOtherwiseComesFromTheBase) {
  EXPECT_GT(files.FreeSpace(dir.Path().c_str()), 0);
  files.freeSpace = 1234;
  EXPECT_EQ(files.FreeSpace(dir.Path().c_str()), 1234);
  // Zero must be reported as it is and not taken for "ask the base".
  files.freeSpace = 0;
  EXPECT_EQ(files.FreeSpace(dir.Path().c_str()), 0);
}

TEST_F(SimFilesTest, WritesFailOnceTheLimitIsReachedAfterWritingWhatFits) {
  files.failWritesAfter = 10;
  FileHandle out = CreateWith("FULL.BIN");
  EXPECT_EQ(WriteText(out, "12345678"), 8);
  // 8 of the 10 bytes are used, so "ab" still reaches the disk although the call reports failure.
  // The next write has no room at all and leaves the file alone.
  EXPECT_EQ(WriteText(out, "abcdefgh"), -1);
  EXPECT_EQ(WriteText(out, "z"), -1);
  files.Close(out);
  EXPECT_EQ(dir.ReadFile("FULL.BIN"), "12345678ab");
  EXPECT_EQ(files.written, 10);
}

TEST_F(SimFilesTest, AWriteLimitOfZeroFailsTheFirstWrite) {
  files.failWritesAfter = 0;
  FileHandle out = CreateWith("NONE.BIN");
  // Nothing is allowed, so the base is not asked to write; the file that Create made stays empty.
  EXPECT_EQ(WriteText(out, "x"), -1);
  files.Close(out);
  EXPECT_EQ(dir.ReadFile("NONE.BIN"), "");
}

TEST_F(SimFilesTest, ReadsFailOnceTheLimitIsReachedAfterReadingWhatFits) {
  dir.Write("IN.BIN", "0123456789");
  files.failReadsAfter = 6;
  FileHandle in = files.OpenRead(PathOf("IN.BIN").c_str());
  uint8_t buffer[4];
  EXPECT_EQ(files.Read(in, buffer, 4), 4);
  // 4 of the 6 bytes are used, so 2 more are read into the buffer before the call fails; the next
  // line finds them there.
  EXPECT_EQ(files.Read(in, buffer, 4), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "45");
  EXPECT_EQ(files.Read(in, buffer, 4), -1);
  files.Close(in);
}

TEST_F(SimFilesTest, AReadLimitPastTheEndStillGivesTheEnd) {
  dir.Write("SHORT.BIN", "abc");
  files.failReadsAfter = 100;
  FileHandle in = files.OpenRead(PathOf("SHORT.BIN").c_str());
  uint8_t buffer[8];
  // All 8 bytes are allowed but the file has only 3. The short count comes from the file's end and
  // not from the limit, so it is returned as it is.
  EXPECT_EQ(files.Read(in, buffer, 8), 3);
  EXPECT_EQ(files.Read(in, buffer, 8), 0);
  files.Close(in);
}

TEST_F(SimFilesTest, TheNumberedOperationOfAnyKindFailsAndDoesNothing) {
  dir.Write("IN.BIN", "data");
  const std::string in = PathOf("IN.BIN"), out = PathOf("OUT.BIN");
  uint8_t buffer[8];
  DirEntry entry;
  auto openIn = [&] { return files.OpenRead(in.c_str()); };
  auto createOut = [&] { return files.Create(out.c_str()); };
  // The row's call fails; a handle it needs comes from a call before it.
  struct Row {
    // Must equal the text that the method passes to Fails, as it is compared with the last
    // recorded operation.
    const char* kind;
    // When empty, the row's call needs no handle; it is given kNoFile and ignores it.
    std::function<FileHandle()> first;  // may be empty
    std::function<bool(FileHandle)> failed;
    std::function<bool()> unchanged;
  };
  const Row rows[] = {
      {"Read", openIn, [&](FileHandle f) { return files.Read(f, buffer, 8) == -1; }, [&] { return files.read == 0; }},
      {"Write", createOut, [&](FileHandle f) { return WriteText(f, "x") == -1; },
       [&] { return dir.ReadFile("OUT.BIN").empty(); }},
      {"Close", openIn, [&](FileHandle f) { return !files.Close(f); }, [&] { return files.OpenCount() == 0; }},
      {"Remove", nullptr, [&](FileHandle) { return !files.Remove(in.c_str()); }, [&] { return dir.Exists("IN.BIN"); }},
      {"FindFirst", nullptr, [&](FileHandle) { return !files.FindFirst(in.c_str(), kSearchFiles, entry); },
       [] { return true; }},
      {"FreeSpace", nullptr, [&](FileHandle) { return files.FreeSpace(dir.Path().c_str()) == -1; },
       [] { return true; }},
      {"OpenRead", nullptr, [&](FileHandle) { return openIn() == kNoFile; }, [&] { return files.OpenCount() == 0; }},
      {"Create", nullptr, [&](FileHandle) { return createOut() == kNoFile; }, [&] { return !dir.Exists("OUT.BIN"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    // Restarts the numbering for each row, since failOperation is compared with the length of this
    // list.
    files.operations.clear();
    files.read = 0;
    // A row with a preparing call uses number 1 for that open or create, so its own call is number
    // 2; without one it is number 1.
    files.failOperation = row.first ? 2 : 1;
    const FileHandle file = row.first ? row.first() : kNoFile;
    EXPECT_TRUE(row.failed(file));
    // These checks look at the disk through dir or at the counters, so they add no operation and
    // the row's call stays the last one recorded.
    EXPECT_TRUE(row.unchanged());
    EXPECT_EQ(files.operations.back(), row.kind);
    files.failOperation = 0;
    // The Read and Write rows leave their handle open, while the failed Close has already released
    // it.
    if (files.OpenCount() > 0) files.Close(file);
    // Clears away the file of the Write row, so that the Create row can show that none was made.
    // In rows without that file the remove fails, and its result is ignored.
    files.Remove(out.c_str());
    EXPECT_EQ(files.OpenCount(), 0);
  }
}

TEST_F(SimFilesTest, AFailingCloseStillClosesTheFile) {
  files.failCloses = true;
  FileHandle out = CreateWith("C.BIN");
  // The base does close the file; only the result is turned into a failure, so the count falls to
  // 0.
  EXPECT_FALSE(files.Close(out));
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(SimFilesTest, FailingCreatesMakeNoFile) {
  files.failCreates = true;
  EXPECT_EQ(CreateWith("NEW.BIN"), kNoFile);
  EXPECT_FALSE(dir.Exists("NEW.BIN"));
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(SimFilesTest, HiddenFilesPassThroughAndAgeOnTheClockFromTheirLastChange) {
  SimClock clock;
  files.agingClock = &clock;
  bool taken = false;
  // The clock stands at 0 here, and that is the file's first stamp.
  const FileHandle file = files.CreateHidden(PathOf("UP.BIN").c_str(), "UPLOAD", taken);
  ASSERT_NE(file, kNoFile);
  EXPECT_EQ(files.OpenCount(), 1);
  clock.Advance(5000);
  EXPECT_EQ(WriteText(file, "abc"), 3);
  // Stamps the file at 5000 ms. The search at 12000 ms therefore gives 7 seconds, where counting
  // from the creation would give 12.
  EXPECT_TRUE(files.Close(file));
  clock.Advance(7000);
  HiddenEntry entry;
  // The path ends in a slash, so directory and name together form the path that CreateHidden was
  // given, and the stamp is found.
  ASSERT_TRUE(files.FindFirstHidden(dir.Path().c_str(), entry));
  EXPECT_STREQ(entry.name, "UP.BIN");
  EXPECT_STREQ(entry.tag, "UPLOAD");
  EXPECT_EQ(entry.size, 3);
  EXPECT_EQ(entry.ageSeconds, 7) << "aged from the close";
  // Moves the stamp to the new tag at 12000 ms; 2000 ms later the age is 2 seconds.
  EXPECT_TRUE(files.RenameHidden(PathOf("UP.BIN").c_str(), "UPLOAD", "KEPT"));
  clock.Advance(2000);
  ASSERT_TRUE(files.FindFirstHidden(dir.Path().c_str(), entry));
  EXPECT_EQ(entry.ageSeconds, 2) << "a new tag is a change";
  EXPECT_TRUE(files.RemoveHidden(PathOf("UP.BIN").c_str(), "KEPT"));
  EXPECT_FALSE(files.FindFirstHidden(dir.Path().c_str(), entry));

  // The flag covers hidden files as well as ordinary ones.
  files.failCreates = true;
  EXPECT_EQ(files.CreateHidden(PathOf("NO.BIN").c_str(), "UPLOAD", taken), kNoFile);
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST(TempDir, IsAFreshDirectoryEndingInASlashAndGoesAwayWithEverythingInIt) {
  std::string path;
  {
    // Both directories exist at once, so their names have to differ. The inner block ends their
    // lives before the last check looks for the path.
    TempDir dir;
    TempDir other;
    path = dir.Path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    EXPECT_NE(path, other.Path());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
    dir.Write("sub/deep.txt", "x");
    EXPECT_TRUE(dir.Exists("sub/deep.txt"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDir, WriteAndReadFileKeepEveryByte) {
  TempDir dir;
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The carriage return and line feed would show any translation of line ends.
  const std::string bytes("a\r\n\0\xFF z", 7);
  dir.Write("bytes.bin", bytes);
  EXPECT_EQ(dir.ReadFile("bytes.bin"), bytes);
  EXPECT_FALSE(dir.Exists("missing.bin"));
  EXPECT_EQ(dir.ReadFile("missing.bin"), "");
}

}  // namespace
}  // namespace korvane::sim
