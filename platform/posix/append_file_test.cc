// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/append_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/sim_files.h"

namespace korvane {
namespace {

// Each test starts with its own directory and a file already open in it; a failed open in SetUp is
// fatal, so the test body is then skipped.
class AppendFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(file_.Open(path_, error)) << error;
  }

  // The order matters: path_ is built from dir_, and destruction runs in reverse, so file_ closes
  // its descriptor before dir_ goes.
  sim::TempDir dir_;
  std::string path_ = dir_.Path() + "transfer.log";
  AppendFile file_;
};

TEST_F(AppendFileTest, LinesAreAppendedToWhatIsThere) {
  ASSERT_TRUE(file_.Append("one"));
  // A second descriptor on the same file, with file_ still open: O_APPEND puts "two" at the end,
  // not over "one".
  AppendFile again;
  std::string error;
  ASSERT_TRUE(again.Open(path_, error)) << error;
  ASSERT_TRUE(again.Append("two"));
  EXPECT_EQ(dir_.ReadFile("transfer.log"), "one\ntwo\n");
}

// What logrotate does: move it away (or remove it); the next line makes a new one.
TEST_F(AppendFileTest, AFileMovedOrRemovedIsMadeAnew) {
  ASSERT_TRUE(file_.Append("before"));
  // The open descriptor follows the renamed file, so only the look-up by name in StillThere fails
  // and makes Append create a new one.
  ASSERT_EQ(std::rename(path_.c_str(), (dir_.Path() + "transfer.log.1").c_str()), 0);
  ASSERT_TRUE(file_.Append("after the move"));
  EXPECT_EQ(dir_.ReadFile("transfer.log.1"), "before\n");
  EXPECT_EQ(dir_.ReadFile("transfer.log"), "after the move\n");

  ASSERT_EQ(std::remove(path_.c_str()), 0);
  ASSERT_TRUE(file_.Append("after the removal"));
  EXPECT_EQ(dir_.ReadFile("transfer.log"), "after the removal\n");
}

TEST_F(AppendFileTest, APlaceThatCannotBeWrittenIsAnErrorThatNamesIt) {
  AppendFile nowhere;
  std::string error;
  EXPECT_FALSE(nowhere.Open(dir_.Path() + "missing/transfer.log", error));
  EXPECT_NE(error.find("missing/transfer.log"), std::string::npos) << error;
  // The failed Open has kept the path, so this Append tries to open it again and fails there.
  EXPECT_FALSE(nowhere.Append("lost"));
}

// A line lost is told of once, however many follow it, and so is the
// first line written again; no word comes while all goes well.
TEST_F(AppendFileTest, AFileThatStopsTakingLinesIsToldOfOnceAndAgainOnceItTakesThem) {
  std::vector<std::string> told;
  file_.TellFaults([&](const std::string& text) { told.push_back(text); });
  ASSERT_TRUE(file_.Append("one"));
  // The name now leads to a directory, which no line can be appended to.
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  // The name is found but leads to another inode, so Append reopens, and opening a directory for
  // writing fails with EISDIR.
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);
  // Append tells when the result equals failing_: false meets false here and is told, then false
  // meets true and is silent.
  EXPECT_FALSE(file_.Append("lost"));
  EXPECT_FALSE(file_.Append("lost too"));
  ASSERT_EQ(::rmdir(path_.c_str()), 0);
  ASSERT_TRUE(file_.Append("two"));
  ASSERT_TRUE(file_.Append("three"));
  EXPECT_EQ(told, (std::vector<std::string>{"cannot write " + path_ + ": Is a directory; lines are lost until it can be", path_ + " is written again"}));
  EXPECT_EQ(dir_.ReadFile("transfer.log"), "two\nthree\n");
}

TEST(AppendFile, AFullDeviceIsToldOfWithItsReason) {
  AppendFile full;
  std::string error;
  // Opening succeeds and the name keeps leading to the same device, so the failure comes from the
  // write itself.
  ASSERT_TRUE(full.Open("/dev/full", error)) << error;
  std::vector<std::string> told;
  full.TellFaults([&](const std::string& text) { told.push_back(text); });
  EXPECT_FALSE(full.Append("lost"));
  EXPECT_FALSE(full.Append("lost too"));
  EXPECT_EQ(told, std::vector<std::string>{"cannot write /dev/full: No space left on device; lines are lost until it can be"});
}

// The configuration check asks beforehand: the same answer as Open, and
// nothing made or changed.
TEST(CanAppend, AnswersAsOpenWouldWithoutMakingAFile) {
  // Root passes the permission check, so the last row expects true for it.
  const bool root = ::geteuid() == 0;
  sim::TempDir dir;
  dir.Write("there.log", "kept\n");
  ::mkdir((dir.Path() + "shut").c_str(), 0555);
  struct Row {
    const char* name;
    std::string path;
    bool can;
  };
  const Row rows[] = {
      {"a file that is there", dir.Path() + "there.log", true},
      {"a new file in a directory that can be written", dir.Path() + "new.log", true},
      {"a directory that is not there", dir.Path() + "missing/transfer.log", false},
      {"a file in place of the directory", dir.Path() + "there.log/transfer.log", false},
      {"a directory that cannot be written", dir.Path() + "shut/transfer.log", root},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_EQ(CanAppend(row.path, error), row.can) << error;
    struct stat st;
    EXPECT_EQ(::stat(row.path.c_str(), &st) == 0, std::string(row.name) == "a file that is there");
    // Open would create the file in a row that can be appended to, so only failing rows go on.
    if (row.can) continue;
    AppendFile file;
    std::string opened;
    EXPECT_FALSE(file.Open(row.path, opened));
    // In the shut directory the plain open gives ENOENT; the access check then sets EACCES, the
    // reason that Open's creating call gives.
    EXPECT_EQ(error, opened);
  }
  EXPECT_EQ(dir.ReadFile("there.log"), "kept\n");
  ::chmod((dir.Path() + "shut").c_str(), 0755);
}

}  // namespace
}  // namespace korvane
