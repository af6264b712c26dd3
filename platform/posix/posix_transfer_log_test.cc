// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/posix_transfer_log.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/sim_files.h"

namespace korvane {
namespace {

// Checks the lines PosixTransferLog writes and the time it gives a transfer, using a fixed UTC
// stamp and a monotonic clock that tests move by hand. The fixture collects each line in lines_,
// while the first test also compares the log file.
constexpr std::time_t kNoon = 1797767702;  // 2026-12-20T11:55:02Z

class PosixTransferLogTest : public ::testing::Test {
 protected:
  // The lambdas use members declared after log_, which is fine because the constructor only stores
  // them.
  PosixTransferLog log_{[this](std::string_view line) { lines_.emplace_back(line); },
                        [] { return std::string("127.0.0.1:41234"); }, [] { return kNoon; },
                        [this] { return nowMs_; }};
  std::vector<std::string> lines_;
  int64_t nowMs_ = 5000;
  sim::TempDir dir_;
};

TEST_F(PosixTransferLogTest, ASessionGivesItsLinesWithTheTransferTimedHere) {
  std::string error;
  ASSERT_TRUE(log_.OpenFile(dir_.Path() + "korvane.log", error)) << error;
  TransferEvent event;
  event.command = 'D';
  event.area = 'A';
  event.name = "HELLO.TXT";
  event.size = 3000;
  log_.StationConnected("G4ABC");
  log_.TransferStarted(event);
  // 3000 bytes in 1500 ms give seconds=1.5 and bps=2000.
  nowMs_ += 1500;
  event.bytesMoved = 3000;
  log_.TransferEnded(event);
  event.outcome = TransferOutcome::kRefused;
  event.reason = "not found";
  event.bytesMoved = 0;
  // The first TransferEnded reset the start to -1, so these 9 seconds are not counted for the
  // refusal.
  nowMs_ += 9000;
  log_.TransferEnded(event);  // refused before it began: no time
  log_.StationDisconnected("G4ABC");

  const std::vector<std::string> want = {
      "2026-12-20T11:55:02Z G4ABC connected from 127.0.0.1:41234",
      "2026-12-20T11:55:02Z G4ABC D A HELLO.TXT size=3000 moved=3000 seconds=1.5 bps=2000 result=OK",
      "2026-12-20T11:55:02Z G4ABC D A HELLO.TXT size=3000 moved=0 seconds=0.0 bps=0 result=refused: not found",
      "2026-12-20T11:55:02Z G4ABC disconnected",
  };
  EXPECT_EQ(lines_, want);
  std::string file;
  // The line output gets lines without an end; the file adds a newline to each.
  for (const std::string& line : want) file += line + "\n";
  EXPECT_EQ(dir_.ReadFile("korvane.log"), file);
}

// An upload's station may wait before its first packet, and every transfer
// is followed by a pause: neither is part of the transfer's time.
TEST_F(PosixTransferLogTest, ATransferIsTimedFromItsFirstPacketToItsLastAnswer) {
  TransferEvent event;
  event.command = 'U';
  event.area = 'U';
  event.name = "UP.TXT";
  event.size = 4000;
  event.bytesMoved = 4000;
  log_.StationConnected("G4ABC");
  log_.TransferStarted(event);
  nowMs_ += 7000;
  // Moves the start from 5000 to 12000. The last answer comes at 14000, so 2000 ms count, and the
  // 5000 ms after it do not.
  log_.FirstPacket();
  nowMs_ += 2000;
  log_.LastAnswer();
  nowMs_ += 5000;
  log_.TransferEnded(event);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1], "2026-12-20T11:55:02Z G4ABC U U UP.TXT size=4000 moved=4000 seconds=2.0 bps=2000 result=OK");
}

}  // namespace
}  // namespace korvane
