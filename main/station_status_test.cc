// SPDX-License-Identifier: GPL-2.0-or-later
// What a station's process reports of the server's screen, and the table row
// the dispatcher makes of it: read off the real transfer window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/transfer_window.h"
#include "platform/posix/station_report.h"
#include "platform/posix/station_status_screen.h"
#include "platform/posix/station_table.h"

namespace korvane {
namespace {

// Checks the path a station's status takes from the server's screen to the dispatcher's table, and
// the report format in between. Bench feeds characters to a StationStatusScreen, collects the
// reports it sends and decodes the newest, with a clock that moves only when a test moves it. The
// first tests draw real dialogue and transfer windows through it. The later ones call the table
// and the encode and decode functions directly, with awkward text and malformed reports.
struct Bench {
  Bench() : screen(nullptr, [this](std::string_view report) { reports.emplace_back(report); }, [this] { return ms; }) {}
  void Write(std::string_view text) {
    for (char c : text) screen.Put(static_cast<uint8_t>(c));
  }
  // The last status reported, as the dispatcher decodes it.
  StationStatus Last() const {
    StationStatus status;
    std::string line;
    // Starts as true so that the check below fails unless the decoder really recognised a status
    // report.
    bool isLine = true;
    EXPECT_FALSE(reports.empty());
    if (!reports.empty()) {
      const std::string_view report(reports.back());
      // The decoder takes a report without its closing newline, which the dispatcher's line
      // splitter removes in the same way.
      EXPECT_TRUE(DecodeReport(report.substr(0, report.size() - 1), status, line, isLine));
    }
    EXPECT_FALSE(isLine);
    return status;
  }
  int64_t ms = 0;
  // Declared before screen, whose callbacks use ms and reports through this; a copied Bench would
  // still point at the old one.
  std::vector<std::string> reports;
  StationStatusScreen screen;
};

TEST(StationStatus, TheDialoguesLastLineIsTheActivity) {
  Bench b;
  b.Write("Welcome G4ABC to Test\r\n\r\nFiles>");
  b.screen.BeforeWait();
  EXPECT_EQ(b.Last().activity, "Files>");
  EXPECT_FALSE(b.Last().InTransfer());
  // The line break leaves the cursor on an empty row, so the activity has to come from the row
  // above instead of turning blank.
  b.Write("D A BIG.BIN\r\n");
  b.screen.BeforeWait();
  EXPECT_EQ(b.Last().activity, "Files>D A BIG.BIN") << "a fresh row: the line before it";
}

TEST(StationStatus, TheTransferWindowGivesFileDirectionStateBytesAndSize) {
  struct Row {
    TransferState state;
    const char* direction;
    const char* name;
  };
  for (const Row& row : {Row{SendData, "down", "SendData"}, Row{RcvData, "up", "RcvData"}}) {
    SCOPED_TRACE(row.name);
    Bench b;
    TransferWindow window(b.screen);
    TransferContext transfer;
    window.DrawTransferWindow();
    transfer.state = row.state;
    window.ShowState(transfer);
    // The literal is split because "\0102400" would read \010 as one octal character. The array
    // holds the name, a zero, the size and a final zero, and sizeof copies all of them.
    const char header[] = "BIG.BIN\0" "102400";
    std::memcpy(transfer.headerText, header, sizeof header);
    window.ShowHeader(transfer);
    transfer.bytesMoved = 25600;
    window.ShowByteCount(transfer);
    b.screen.BeforeWait();
    const StationStatus status = b.Last();
    EXPECT_EQ(status.file, "BIG.BIN");
    EXPECT_EQ(status.direction, row.direction);
    EXPECT_EQ(status.state, row.name);
    EXPECT_EQ(status.bytes, 25600);
    EXPECT_EQ(status.size, 102400);
    // 25600 of 102400 bytes gives the 25 at the end. The state is padded to 11 columns, so
    // SendData gets 3 spaces and RcvData 4.
    EXPECT_EQ(StationTableLine(2, StationRow{"G4ABC", status}),
              std::string(" 2  G4ABC      BIG.BIN          ") + (row.direction[0] == 'd' ? "down" : "up  ") + " " +
                  std::string(row.name) + std::string(11 - std::strlen(row.name), ' ') + "       25600   25");

    // Packets change only the count: it is reported now and then, not per packet.
    const size_t before = b.reports.size();
    // The clock stands still here, so 20 counts, the last being 25600 + 20 * 256 = 30720, must add
    // no report.
    for (int i = 1; i <= 20; ++i) {
      transfer.bytesMoved = 25600 + i * 256;
      window.ShowByteCount(transfer);
    }
    EXPECT_EQ(b.reports.size(), before);
    b.ms += StationStatusScreen::kByteReportIntervalMs;
    transfer.bytesMoved = 102400;
    window.ShowByteCount(transfer);
    // The interval has passed when the new count is drawn, yet the report carries 30720, the last
    // count that was complete before its digits were overwritten.
    EXPECT_EQ(b.Last().bytes, 30720) << "a whole count, never one half written over";
    b.screen.BeforeWait();
    EXPECT_EQ(b.Last().bytes, 102400) << "the latest goes out before the process waits";
    window.ClearScreen();
    EXPECT_FALSE(b.Last().InTransfer()) << "the window gone, the transfer is over";
  }
}

TEST(StationStatus, StationTextReachesTheTableAsPrintableAsciiOnly) {
  StationStatus status;
  status.activity = "Files>\x1b[2J\x07\xc3\xa9";
  // ESC, BEL and the two bytes of the accented letter each become one question mark, while the
  // printable "[2J" stays as harmless text.
  EXPECT_EQ(StationTableLine(1, StationRow{"G4ABC", status}), " 1  G4ABC      Files>?[2J???");
  EXPECT_EQ(StationTableLine(3, StationRow{}), " 3  -");
  const std::string table = DrawStationTable({StationRow{"G4ABC", status}, StationRow{}});
  EXPECT_EQ(table.find('\x07'), std::string::npos);
  // The clear sequence is four bytes long, so searching from index 4 skips one at the very start
  // and finds any that came from the station's text.
  EXPECT_EQ(table.find("\x1b[2J", 4), std::string::npos) << "only the table's own clear";
}

TEST(StationStatus, ReportsSurviveTheirOwnSeparators) {
  StationStatus status{"a\tb\nc", "F.TXT", "up", "RcvData", 7, -1};
  const std::string report = EncodeStatusReport(status);
  ASSERT_EQ(report.back(), '\n');
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
  StationStatus read;
  std::string line;
  bool isLine = true;
  ASSERT_TRUE(DecodeReport(std::string_view(report).substr(0, report.size() - 1), read, line, isLine));
  EXPECT_FALSE(isLine);
  // Tab separates fields and newline ends a report, so inside a value both are turned into spaces.
  // The text is changed, but the field count and the line stay whole.
  EXPECT_EQ(read.activity, "a b c");
  EXPECT_EQ(read.size, -1);
  ASSERT_TRUE(DecodeReport("Lhello", read, line, isLine));
  EXPECT_TRUE(isLine);
  EXPECT_EQ(line, "hello");
  // In turn: nothing at all, an unknown kind, too few fields, and six fields with a byte count
  // that is not a number.
  for (const char* bad : {"", "X", "Sa\tb", "Sa\tb\tc\td\tx\t1"}) EXPECT_FALSE(DecodeReport(bad, read, line, isLine)) << bad;
}

TEST(StationStatus, LogLinesAndTransferEndsComeBackAsSentForTheStatusPage) {
  const auto decoded = [](const std::string& report) {
    StationReport read;
    EXPECT_TRUE(report.ends_with("\n")) << report;
    EXPECT_TRUE(DecodeStationReport(std::string_view(report).substr(0, report.size() - 1), read)) << report;
    return read;
  };
  StationReport read = decoded(EncodeLogLineReport("2026-12-20T12:00:00Z G4ABC D A <X>&\"\tY\n"));
  EXPECT_EQ(read.kind, StationReport::Kind::kLogLine);
  // The tab and the newline within the text come back as spaces, hence the one at the end; the
  // markup characters pass through unchanged.
  EXPECT_EQ(read.line, "2026-12-20T12:00:00Z G4ABC D A <X>&\" Y ");
  const TransferEndReport ended{'U', TransferOutcome::kRefused, 1234, "already\texists"};
  read = decoded(EncodeTransferEndReport(ended));
  EXPECT_EQ(read.kind, StationReport::Kind::kTransferEnd);
  EXPECT_EQ(read.ended, (TransferEndReport{'U', TransferOutcome::kRefused, 1234, "already exists"}));
  read = decoded(EncodeStatusReport(StationStatus{"Files>", "", "", "", 0, -1}));
  EXPECT_EQ(read.kind, StationReport::Kind::kStatus);
  EXPECT_EQ(read.status.activity, "Files>");
  read = decoded(EncodeRefusalReport(Refusal::kBusy));
  EXPECT_EQ(read.kind, StationReport::Kind::kRefusal);
  EXPECT_EQ(read.refusal, Refusal::kBusy);
  // Refusals fail with a missing, too large or negative number. Transfer ends fail with missing
  // fields, an unknown command letter, an outcome out of range or a byte count that is not a
  // number. "TD\t1\t5" shows that the tab before the detail is required even when the detail is
  // empty.
  for (const char* bad : {"R", "R99", "R-1", "T", "TD\t1\t5", "TX\t1\t5\t", "TD\t9\t5\t", "TD\t-1\t5\t", "TD\t1\tx\t", "Q"}) {
    EXPECT_FALSE(DecodeStationReport(bad, read)) << bad;
  }
}

}  // namespace
}  // namespace korvane
