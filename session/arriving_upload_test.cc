// SPDX-License-Identifier: GPL-2.0-or-later
// An upload's hidden files go when the upload is done with them, even while
// another process still holds them open for a moment: one that looks at
// this process's descriptors through /proc holds the open file, and so its
// claim, a little past the close.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/sim/sim_files.h"
#include "session/arriving_upload.h"

namespace korvane {
namespace {

constexpr char kCallsign[] = "G4ABC";
constexpr char kKeptTag[] = "P.10.G4ABC";
constexpr int64_t kAnnounced = 10;

// A child process that holds every descriptor open at its start until the
// object goes.
class OtherProcessHolding {
 public:
  OtherProcessHolding() {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[1]);
      char byte;
      while (::read(ends[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ends[0]);
    release_ = ends[1];
  }
  ~OtherProcessHolding() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OtherProcessHolding(const OtherProcessHolding&) = delete;
  OtherProcessHolding& operator=(const OtherProcessHolding&) = delete;
  bool Running() const { return pid_ > 0 && release_ >= 0; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

class ArrivingUploadTest : public ::testing::Test {
 protected:
  std::string Path() const { return area.Path() + "UP.BIN"; }

  void Write(FileHandle file, const std::string& bytes) {
    ASSERT_EQ(files.Write(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              static_cast<int64_t>(bytes.size()));
  }

  // What a broken upload of this station left: five of the ten bytes.
  void LeaveKeptData() {
    bool taken = false;
    const FileHandle kept = files.CreateHidden(Path().c_str(), kKeptTag, taken);
    ASSERT_NE(kept, kNoFile);
    Write(kept, "01234");
    ASSERT_TRUE(files.Close(kept));
  }

  std::vector<std::string> Hidden() {
    std::vector<std::string> found;
    HiddenEntry entry;
    for (bool more = files.FindFirstHidden(area.Path().c_str(), entry); more; more = files.FindNextHidden(entry)) {
      found.emplace_back(entry.tag);
    }
    return found;
  }

  sim::TempDir area;
  PosixFiles files;
};

struct Ending {
  const char* name;
  bool resumed;
  std::function<void(ArrivingUpload&)> end;
  std::vector<std::string> hiddenLeft;
  std::string placed;  // the file under its name; empty for none
};

TEST_F(ArrivingUploadTest, WhatIsNeitherPlacedNorKeptGoesThoughAnotherProcessHoldsItOpen) {
  const std::vector<Ending> endings = {
      {"a fresh upload discarded", false, [](ArrivingUpload& u) { u.Discard(); }, {}, ""},
      {"a fresh upload kept", false, [](ArrivingUpload& u) { u.Keep(kAnnounced); }, {kKeptTag}, ""},
      {"a fresh upload placed", false, [](ArrivingUpload& u) { EXPECT_EQ(u.Place(), ArrivingUpload::Outcome::kOk); },
       {}, "56789"},
      {"a resumed upload discarded", true, [](ArrivingUpload& u) { u.Discard(); }, {}, ""},
      {"a resumed upload kept again", true, [](ArrivingUpload& u) { u.Keep(kAnnounced); }, {kKeptTag}, ""},
      {"a resumed upload placed", true, [](ArrivingUpload& u) { EXPECT_EQ(u.Place(), ArrivingUpload::Outcome::kOk); },
       {}, "0123456789"},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    if (ending.resumed) LeaveKeptData();
    {
      const std::string path = Path();
      ArrivingUpload upload(files, path.c_str(), kCallsign);
      ASSERT_EQ(upload.Begin(), ArrivingUpload::Outcome::kOk);
      FileHandle data = upload.Data();
      if (ending.resumed) {
        ASSERT_EQ(upload.Resume(kAnnounced, data), 5);
      }
      Write(data, "56789");
      const OtherProcessHolding other;
      ASSERT_TRUE(other.Running());
      ASSERT_TRUE(files.Close(data));
      ending.end(upload);
      EXPECT_EQ(Hidden(), ending.hiddenLeft);
    }
    EXPECT_EQ(area.ReadFile("UP.BIN"), ending.placed);
    for (const std::string& tag : Hidden()) EXPECT_TRUE(files.RemoveHidden(Path().c_str(), tag.c_str()));
    files.Remove(Path().c_str());
  }
}

}  // namespace
}  // namespace korvane
