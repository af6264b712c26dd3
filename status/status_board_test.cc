// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/status_board.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Feeds a StatusBoard by hand, event by event, and checks what its snapshots then show. A test
// makes a Clocks, builds the board on it, calls the board as sessions would and moves the clocks
// itself, so that rates and hour boundaries do not depend on when the test runs. The wall clock
// decides connect times and hours, the millisecond clock decides rates. A snapshot shows one
// moment, so a test takes a new one to see a later change.
constexpr std::time_t kNoon = 1798113600;  // 2026-12-24T12:00:00Z

struct Clocks {
  // Five seconds past the hour, so that a board that kept the raw time as an hour's start would
  // not match the hours expected at kNoon.
  std::time_t utc = kNoon + 5;
  int64_t ms = 1000;
};

// The board keeps lambdas that hold clocks by reference, so the Clocks must outlive the board:
// each test declares it first. Changing clocks.utc or clocks.ms is enough to move the board's
// time.
StatusBoard MakeBoard(Clocks& clocks, size_t slots = 2) {
  return StatusBoard(slots, "Test BBS", "1.0", [&clocks] { return clocks.utc; }, [&clocks] { return clocks.ms; });
}

// A download under way; bytes is the running total so far, not what moved since the last report.
StationStatus Transfer(int64_t bytes) {
  StationStatus status;
  status.activity = "transfer";
  status.file = "BIG.BIN";
  status.direction = "down";
  status.state = "SendData";
  status.bytes = bytes;
  status.size = 4000;
  return status;
}

TEST(StatusBoard, ASlotFollowsItsStationFromConnectToGone) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks);
  board.StationConnected(1, "G4ABC-7", "127.0.0.1:41234");
  StationStatus prompt;
  prompt.activity = "Files>";
  board.StationStatusChanged(1, prompt);
  StatusSnapshot snapshot = board.Snapshot();
  ASSERT_EQ(snapshot.slots.size(), 2u);
  EXPECT_FALSE(snapshot.slots[0].used);
  EXPECT_TRUE(snapshot.slots[1].used);
  // Calls count slots from 0 and the view numbers them from 1, so slot 1 shows as number 2.
  EXPECT_EQ(snapshot.slots[1].number, 2);
  EXPECT_EQ(snapshot.slots[1].callsign, "G4ABC-7");
  EXPECT_EQ(snapshot.slots[1].origin, "127.0.0.1:41234");
  EXPECT_EQ(snapshot.slots[1].connectedAt, kNoon + 5);
  EXPECT_EQ(snapshot.slots[1].status.activity, "Files>");
  EXPECT_EQ(snapshot.counters.sessions, 1);

  // Leaving frees the slot but keeps its number, and the session stays counted: the counter is of
  // arrivals, not of stations present.
  board.StationGone(1);
  snapshot = board.Snapshot();
  EXPECT_FALSE(snapshot.slots[1].used);
  EXPECT_EQ(snapshot.slots[1].number, 2);
  EXPECT_EQ(snapshot.counters.sessions, 1);
}

TEST(StatusBoard, ATransfersRateCountsFromItsFirstReportOnceASecondHasPassed) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks, 1);
  board.StationConnected(0, "G4ABC", "");
  // This report is the base of the rate: 500 bytes at 1000 ms. What had moved before it does not
  // count.
  board.StationStatusChanged(0, Transfer(500));
  clocks.ms += 500;
  board.StationStatusChanged(0, Transfer(900));
  EXPECT_EQ(board.Snapshot().slots[0].rateBps, 0) << "less than a second is no rate";
  clocks.ms += 1500;
  // 2000 ms after the base, 2500 - 500 = 2000 bytes have moved, which is 1000 a second. Counting
  // from zero bytes would give 1250.
  board.StationStatusChanged(0, Transfer(2500));
  EXPECT_DOUBLE_EQ(board.Snapshot().slots[0].rateBps, 1000.0);
}

TEST(StatusBoard, ATransfersAreaIsTheOneItsCommandNamed) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks, 1);
  board.StationConnected(0, "G4ABC", "");
  StationStatus typed;
  // Typed in lower case, the area still comes out as 'B'. The board has to remember it from here,
  // as neither the frame nor the transfer's own status names it.
  typed.activity = "Files>d b BIG.BIN";
  board.StationStatusChanged(0, typed);
  StationStatus frame;  // the window's frame, drawn before the transfer is seen
  frame.activity = "+-----+";
  board.StationStatusChanged(0, frame);
  board.StationStatusChanged(0, Transfer(10));
  EXPECT_EQ(board.Snapshot().slots[0].area, 'B');
  board.StationStatusChanged(0, StationStatus{});
  EXPECT_EQ(board.Snapshot().slots[0].area, 0) << "none once the transfer is over";

  // A command is a lone D or U, then blanks, then a lone letter: "DA" lacks the blank, "AB" is two
  // letters and "1" is none. The last command wins, hence 'C'; the D in "R&D.BIN" has no blank
  // after it, so 'A' stands.
  const struct {
    const char* line;
    char area;
  } rows[] = {
      {"Files>D A R&D.BIN", 'A'}, {"U  z NEW.TXT", 'Z'},          {"Files>", 0},
      {"Files>DA X", 0},          {"Files>D AB X", 0},            {"ADU X", 0},
      {"Files>D 1 X", 0},         {"Old>U U A.TXT then D C", 'C'}, {"", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(StatusBoard::AreaOfCommand(row.line), row.area);
  }
}

TEST(StatusBoard, StatusForAFreeSlotOrOneOutOfRangeIsIgnored) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks, 1);
  // Slot 0 exists but has no station yet, and 5 is past the only slot.
  board.StationStatusChanged(0, Transfer(1));
  board.StationStatusChanged(5, Transfer(1));
  board.StationConnected(5, "G4ABC", "");
  const StatusSnapshot snapshot = board.Snapshot();
  ASSERT_EQ(snapshot.slots.size(), 1u);
  EXPECT_FALSE(snapshot.slots[0].used);
  EXPECT_EQ(snapshot.counters.sessions, 0);
}

TEST(StatusBoard, EndedTransfersAreCountedByDirectionAndResultAndTheirBytesByHour) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks);
  board.TransferEnded('D', TransferOutcome::kOk, 1000);
  board.TransferEnded('D', TransferOutcome::kOk, 24);
  board.TransferEnded('U', TransferOutcome::kLinkLost, 300);
  board.TransferEnded('D', TransferOutcome::kRefused, 0);
  // Now 13:00:05: the next 7 bytes belong to a new hour, and the earlier ones stay with the hour
  // at kNoon.
  clocks.utc += 3600;
  board.TransferEnded('U', TransferOutcome::kOk, 7);

  const StatusSnapshot snapshot = board.Snapshot();
  // A pair that was never counted has no entry in the map and reads as 0 here.
  const auto count = [&](const char* direction, const char* result) {
    const auto found = snapshot.counters.transfers.find({direction, result});
    return found == snapshot.counters.transfers.end() ? 0 : found->second;
  };
  EXPECT_EQ(count("down", "OK"), 2);
  EXPECT_EQ(count("up", "link-lost"), 1);
  EXPECT_EQ(count("down", "refused"), 1);
  EXPECT_EQ(count("up", "OK"), 1);
  EXPECT_EQ(snapshot.counters.bytesDown, 1024);
  EXPECT_EQ(snapshot.counters.bytesUp, 307);
  EXPECT_EQ(snapshot.counters.refusals.at("denied"), 0) << "a refused transfer is no refusal by a rule";

  // Hours without traffic are filled in, so there are always 24. The last starts at 13:00, index
  // 22 at 12:00, and the first 23 hours before the last, at 14:00 the day before.
  ASSERT_EQ(snapshot.hours.size(), 24u);
  EXPECT_EQ(snapshot.hours.back().start, kNoon + 3600);
  EXPECT_EQ(snapshot.hours.back().up, 7);
  EXPECT_EQ(snapshot.hours[22].start, kNoon);
  EXPECT_EQ(snapshot.hours[22].down, 1024);
  EXPECT_EQ(snapshot.hours[22].up, 300);
  EXPECT_EQ(snapshot.hours.front().start, kNoon + 3600 - 23 * 3600);
  EXPECT_EQ(snapshot.hours.front().down, 0);
}

TEST(StatusBoard, AnHourOlderThanADayDropsOutOfTheChart) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks);
  board.TransferEnded('D', TransferOutcome::kOk, 1000);
  // The chart now starts at kNoon + 3600, so the hour at kNoon has just left it; with 23 hours it
  // would still be the first entry.
  clocks.utc += 24 * 3600;
  const StatusSnapshot snapshot = board.Snapshot();
  for (const HourBytes& hour : snapshot.hours) EXPECT_EQ(hour.down, 0) << hour.start;
  EXPECT_EQ(snapshot.counters.bytesDown, 1000) << "the total stays";
}

// The hours kept across a restart: only whole hours of the last day are
// taken back, one kept twice is added up, and a transfer after the restart
// adds to its hour; the bytes since start are not the kept ones.
TEST(StatusBoard, HoursKeptFromBeforeARestartAreTakenBackForTheLastDayOnly) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks);
  int changes = 0;
  board.SetHoursChanged([&] { ++changes; });
  board.RestoreHours({
      {kNoon - 24 * 3600, 5, 5},  // a day ago: out of the chart
      {kNoon - 23 * 3600, 1, 2},  // the oldest hour of the chart
      {kNoon - 3600 + 7, 9, 9},   // no hour's start
      {kNoon - 3600, 10, 0},
      {kNoon - 3600, 5, 1},      // the same hour again
      {kNoon + 3600, 8, 8},      // an hour still to come
  });
  board.TransferEnded('D', TransferOutcome::kOk, 100);
  // The one call comes from the transfer: taking hours back does not report a change.
  EXPECT_EQ(changes, 1);

  const std::vector<HourBytes> kept = board.KeptHours();
  // Hours without bytes are left out, so three come back where the chart has 24. The two entries
  // for 11:00 have become one, with 10 + 5 down and 0 + 1 up.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].start, kNoon - 23 * 3600);
  EXPECT_EQ(kept[1].start, kNoon - 3600);
  EXPECT_EQ(kept[1].down, 15);
  EXPECT_EQ(kept[1].up, 1);
  EXPECT_EQ(kept[2].start, kNoon);
  EXPECT_EQ(kept[2].down, 100);

  const StatusSnapshot snapshot = board.Snapshot();
  EXPECT_EQ(snapshot.hours.front().down, 1);
  EXPECT_EQ(snapshot.hours[22].down, 15);
  EXPECT_EQ(snapshot.hours.back().down, 100);
  EXPECT_EQ(snapshot.counters.bytesDown, 100) << "the totals count since start";
}

TEST(StatusBoard, TheLastFiftyEventsAreKeptOldestFirst) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks);
  // Ten more than are kept, so the ten oldest go and "event 11" comes first.
  for (int i = 1; i <= 60; ++i) board.LogLine("event " + std::to_string(i));
  const StatusSnapshot snapshot = board.Snapshot();
  ASSERT_EQ(snapshot.events.size(), StatusBoard::kEventsKept);
  EXPECT_EQ(snapshot.events.front(), "event 11");
  EXPECT_EQ(snapshot.events.back(), "event 60");
}

TEST(StatusBoard, RefusalsAreCountedByTheirReasonsNamesEachThereFromTheStart) {
  Clocks clocks;
  StatusBoard board = MakeBoard(clocks);
  board.Refused(Refusal::kUploadNotAllowed);
  board.Refused(Refusal::kBusy);
  board.Refused(Refusal::kBusy);
  // The whole map is compared, so a reason that is missing, renamed or added fails here even when
  // its count is 0.
  const std::map<std::string, int64_t> expected = {
      {"denied", 0}, {"upload-not-allowed", 1}, {"too-large", 0}, {"quota", 0},
      {"address-refused", 0}, {"too-many-connections", 0}, {"busy", 2},
  };
  EXPECT_EQ(board.Snapshot().counters.refusals, expected);
}

}  // namespace
}  // namespace korvane
