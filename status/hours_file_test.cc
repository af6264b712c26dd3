// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/hours_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace korvane {
namespace {

// Checks the hours file against the real file system, in a fresh temporary directory for each
// test. The tests cover a round trip, a missing file and malformed lines, and a write that cannot
// open its file. TearDown deletes the state file and its ".new" sibling before the directory,
// because rmdir takes only an empty one.
class HoursFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvane-hours-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/traffic-hours.state";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    std::remove((path_ + ".new").c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

TEST_F(HoursFile, WrittenHoursReadBackAsTheyWereAndNothingIsLeftBeside) {
  // 1LL << 40 does not fit in 32 bits, so a count narrowed on the way out or back would show.
  const std::vector<HourBytes> hours = {{3600, 1, 2}, {7200, 1LL << 40, 0}};
  std::string why;
  ASSERT_TRUE(WriteHoursFile(path_, hours, why)) << why;
  std::vector<HourBytes> read;
  ASSERT_TRUE(ReadHoursFile(path_, read, why)) << why;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].start, 7200);
  EXPECT_EQ(read[1].down, 1LL << 40);
  EXPECT_EQ(read[0].up, 2);
  // A failing access means the sibling file is gone, renamed over the real one.
  EXPECT_NE(::access((path_ + ".new").c_str(), F_OK), 0);
}

TEST_F(HoursFile, AMissingFileHoldsNoHoursAndLinesThatAreNoHourArePassedOver) {
  // The list starts with an entry so that the test sees it emptied even when there is no file.
  std::vector<HourBytes> read = {{1, 1, 1}};
  std::string why;
  EXPECT_TRUE(ReadHoursFile(path_, read, why));
  EXPECT_TRUE(read.empty());

  // Only the first and last lines are hours; between them stand text, a negative count, a fourth
  // number and an empty line.
  std::ofstream(path_) << "3600 10 20\nnonsense\n7200 -1 5\n10800 1 2 3\n\n14400 4 5\n";
  ASSERT_TRUE(ReadHoursFile(path_, read, why)) << why;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].start, 3600);
  EXPECT_EQ(read[1].start, 14400);
}

TEST_F(HoursFile, ADirectoryThatCannotBeWrittenIsAFaultWithItsReason) {
  std::string why;
  EXPECT_FALSE(WriteHoursFile(dir_ + "/no-such-dir/traffic-hours.state", {{3600, 1, 1}}, why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

}  // namespace
}  // namespace korvane
