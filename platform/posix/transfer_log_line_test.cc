// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/transfer_log_line.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// 2026-12-20 11:55:02 UTC.
constexpr std::time_t kNoon = 1797767702;

// An empty origin drops the whole " from " part, and an empty callsign shows as "-"; both are
// checked next to lines with the text present.
TEST(TransferLogLine, ConnectedAndDisconnectedNameTheStationAndWhere) {
  EXPECT_EQ(ConnectedLine(kNoon, "G4ABC", "127.0.0.1:41234"),
            "2026-12-20T11:55:02Z G4ABC connected from 127.0.0.1:41234");
  EXPECT_EQ(ConnectedLine(kNoon, "G4ABC", ""), "2026-12-20T11:55:02Z G4ABC connected");
  EXPECT_EQ(DisconnectedLine(kNoon, "G4ABC"), "2026-12-20T11:55:02Z G4ABC disconnected");
  EXPECT_EQ(DisconnectedLine(kNoon, ""), "2026-12-20T11:55:02Z - disconnected");
  EXPECT_EQ(TimedOutLine(kNoon, "G4ABC-7"), "2026-12-20T11:55:02Z G4ABC-7 idle time-out: no command for 5 minutes");
}

TEST(TransferLogLine, EachOutcomeAndItsFigures) {
  struct Row {
    TransferEvent event;
    int64_t elapsedMs;
    const char* line;
  };
  // Fills an event from the figures that differ between rows; the area follows from the command, A
  // for 'D' and U for anything else. The rows pass string literals as reasons, so the text
  // outlives the call.
  auto event = [](char command, int64_t size, int64_t start, int64_t moved, TransferOutcome outcome,
                  const char* reason) {
    TransferEvent e;
    e.command = command;
    e.area = command == 'D' ? 'A' : 'U';
    e.name = "HELLO.TXT";
    e.size = size;
    e.startOffset = start;
    e.bytesMoved = moved;
    e.outcome = outcome;
    e.reason = reason;
    return e;
  };
  // Expected figures follow the integer arithmetic: 1234 bytes in 400 ms give 1234000 / 400 = 3085
  // bps. The resumed download starts at 4096 and moves 9000 - 4096 = 4904 bytes, and only those
  // count towards its rate. Zero milliseconds must give bps=0 instead of a division by zero, and a
  // size of -1 prints as "?".
  const Row rows[] = {
      {event('D', 1234, 0, 1234, TransferOutcome::kOk, ""), 400,
       "D A HELLO.TXT size=1234 moved=1234 seconds=0.4 bps=3085 result=OK"},
      {event('U', 5000, 0, 2048, TransferOutcome::kCancelledByStation, ""), 2050,
       "U U HELLO.TXT size=5000 moved=2048 seconds=2.0 bps=999 result=cancelled-by-station"},
      {event('D', 9, 0, 0, TransferOutcome::kCancelledLocally, ""), 0,
       "D A HELLO.TXT size=9 moved=0 seconds=0.0 bps=0 result=cancelled-locally"},
      {event('D', 9, 0, 0, TransferOutcome::kTimeout, ""), 60000,
       "D A HELLO.TXT size=9 moved=0 seconds=60.0 bps=0 result=time-out"},
      {event('U', -1, 0, 0, TransferOutcome::kRefused, "already exists"), 0,
       "U U HELLO.TXT size=? moved=0 seconds=0.0 bps=0 result=refused: already exists"},
      {event('D', 9000, 4096, 4904, TransferOutcome::kLinkLost, ""), 1000,
       "D A HELLO.TXT size=9000 start=4096 moved=4904 seconds=1.0 bps=4904 result=link-lost"},
      // A station's reason stays on its line.
      {event('D', 9, 0, 0, TransferOutcome::kRefused, "no\r\nroom\x1b"), 0,
       "D A HELLO.TXT size=9 moved=0 seconds=0.0 bps=0 result=refused: no??room?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // Rows hold the text from the command on; the stamp and callsign they share are put in front
    // here.
    EXPECT_EQ(TransferLine(kNoon, "G4ABC", row.event, row.elapsedMs),
              std::string("2026-12-20T11:55:02Z G4ABC ") + row.line);
  }
}

TEST(TransferLogLine, ARefusalNamesItsReasonWhereFromAndWhichRule) {
  struct Row {
    RefusalEvent event;
    const char* line;
  };
  // Null and empty texts must read the same: the row with three null pointers still gets "-" and
  // no origin or detail. In the upload row ESC turns into "?", but "[2J" is printable and stays.
  const Row rows[] = {
      {{Refusal::kDenied, "M0BAD", "127.0.0.1:41240", "on the deny list"},
       "2026-12-20T11:55:02Z M0BAD refused denied from 127.0.0.1:41240: on the deny list"},
      {{Refusal::kAddressRefused, "", "127.0.0.2:5000", ""},
       "2026-12-20T11:55:02Z - refused address-refused from 127.0.0.2:5000"},
      {{Refusal::kUploadNotAllowed, "G4ABC-2", "", "U A X\x1b[2J"},
       "2026-12-20T11:55:02Z G4ABC-2 refused upload-not-allowed: U A X?[2J"},
      {{Refusal::kTooManyConnections, nullptr, nullptr, nullptr}, "2026-12-20T11:55:02Z - refused too-many-connections"},
      {{Refusal::kBusy, "G4XYZ", "127.0.0.1:41250", "every station's place is taken"},
       "2026-12-20T11:55:02Z G4XYZ refused busy from 127.0.0.1:41250: every station's place is taken"},
      {{Refusal::kNotAccepting, "G4XYZ", "127.0.0.1:41251", "no application registered (no usable korvane.cfg)"},
       "2026-12-20T11:55:02Z G4XYZ refused not-accepting from 127.0.0.1:41251: no application registered (no usable "
       "korvane.cfg)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // RefusedLine returns a std::string, so this compares characters, not pointers.
    EXPECT_EQ(RefusedLine(kNoon, row.event), row.line);
  }
}

}  // namespace
}  // namespace korvane
