// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/station_status_screen.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/transfer_window_layout.h"

namespace korvane {

namespace {

// Keeps a copy of the drawn screen in cells_ and turns what it shows into status reports. Put,
// Clear and SetCursor change the grid and set changed_; Report then reads a StationStatus through
// Current, drops it if it equals the last one sent, and holds back changes of the byte count
// alone. SetCursor switches to reading the transfer window's fields, and Clear switches back to
// the dialogue's last line. Rows and columns count from 1, the array from 0.
constexpr int kHeaderRow = kWindowHeaderPlace.row;
constexpr int kBytesRow = kWindowBytesPlace.row;
constexpr int kStateRow = kWindowStatePlace.row;
constexpr int kFieldColumn = kWindowHeaderPlace.column;
// Current and Report read all three rows from kFieldColumn, which holds only while the layout
// starts them in the same column.
static_assert(kWindowBytesPlace.column == kFieldColumn && kWindowStatePlace.column == kFieldColumn);
constexpr int kHeaderNameWidth = kWindowHeaderNameWidth;
constexpr int kFieldWidth = kWindowFieldWidth;

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  // An all-blank text must leave here, as substr would throw on npos.
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

StationStatusScreen::StationStatusScreen(ConsoleOutput lines, ConsoleOutput status, NowMs now)
    : status_(std::move(status)), now_(std::move(now)) {
  if (lines) {
    // The parameter now has been moved from, so the member is passed.
    lines_ = std::make_unique<ConsoleScreen>(ConsoleScreen::Mode::kPlain, std::move(lines), now_);
    // The transfer log's lines tell of the transfers instead.
    lines_->ShowWindowRows(false);
  }
  // Blanks, not zeros: RowText trims only blanks, and a zero byte would show as '?'.
  std::memset(cells_, ' ', sizeof cells_);
}

void StationStatusScreen::Put(uint8_t byte) {
  if (lines_ != nullptr) lines_->Put(byte);
  switch (byte) {
    case '\r':
      column_ = 1;
      break;
    case '\n':
      LineFeed();
      break;
    case '\b':
      if (column_ > 1) --column_;
      break;
    case '\t':
      // Moves to the next stop of 1, 9, 17 and so on: column 1 gives 9, column 9 gives 17. From
      // column 73 on the result is 81, which is cut to 80 so that the next byte stays inside the
      // grid.
      column_ = (column_ - 1) / 8 * 8 + 9;
      if (column_ > kColumns) column_ = kColumns;
      break;
    case '\a':
      break;
    default:
      cells_[row_ - 1][column_ - 1] = byte;
      if (++column_ > kColumns) {
        column_ = 1;
        LineFeed();
      }
      break;
  }
  changed_ = true;
  // The window's fields are read off only as the cursor moves on (see
  // SetCursor): a field half written would give a torn number.
  if (!windowMode_ && (byte == '\r' || byte == '\n')) Report(false);
}

void StationStatusScreen::LineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // Scrolls by moving rows 2 to 25 up one. The ranges overlap, hence memmove.
  std::memmove(cells_[0], cells_[1], sizeof cells_ - sizeof cells_[0]);
  std::memset(cells_[kRows - 1], ' ', sizeof cells_[0]);
}

void StationStatusScreen::Clear() {
  if (lines_ != nullptr) lines_->Clear();
  std::memset(cells_, ' ', sizeof cells_);
  column_ = 1;
  row_ = 1;
  if (windowMode_) direction_.clear();
  windowMode_ = false;
  changed_ = true;
  Report(true);
}

void StationStatusScreen::WindowBegins() {
  if (lines_ != nullptr) lines_->WindowBegins();
}

void StationStatusScreen::SetCursor(int column, int row) {
  // The window changes with every packet: it is read off only now and then.
  if (windowMode_ && now_() - lastReportMs_ >= kByteReportIntervalMs) Report(false);
  if (lines_ != nullptr) lines_->SetCursor(column, row);
  // A coordinate outside the grid is ignored and the old one kept, so Put can index cells_
  // unchecked.
  if (column >= 1 && column <= kColumns) column_ = column;
  if (row >= 1 && row <= kRows) row_ = row;
  windowMode_ = true;
  changed_ = true;
}

std::string StationStatusScreen::RowText(int row, int column, int width) const {
  std::string text;
  for (int c = column; c < column + width && c <= kColumns; ++c) {
    text.push_back(static_cast<char>(cells_[row - 1][c - 1]));
  }
  return Trimmed(PrintableText(text));
}

StationStatus StationStatusScreen::Current() const {
  StationStatus status;
  if (!windowMode_) {
    // The cursor's row holds the prompt or what is being typed; on a fresh
    // row the last line written before it.
    for (int row = row_; row >= 1 && status.activity.empty(); --row) status.activity = RowText(row, 1, kColumns);
    return status;
  }
  status.state = RowText(kStateRow, kFieldColumn, 10);
  // An empty state means no transfer to InTransfer(), so an open window needs some text here.
  if (status.state.empty()) status.state = "Start";
  status.file = RowText(kHeaderRow, kFieldColumn, kHeaderNameWidth);
  const std::string size = RowText(kHeaderRow, kFieldColumn + kHeaderNameWidth + 1, kFieldWidth);
  char* end = nullptr;
  const long long announced = std::strtoll(size.c_str(), &end, 10);
  // No digits or a negative number gives -1, size unknown; an announced 0 stays 0.
  status.size = !size.empty() && end != size.c_str() && announced >= 0 ? announced : -1;
  status.bytes = std::strtoll(RowText(kBytesRow, kFieldColumn, kFieldWidth).c_str(), nullptr, 10);
  status.direction = direction_;
  status.activity = "transfer";
  return status;
}

void StationStatusScreen::Report(bool force) {
  // The direction is read from the state's first letters and kept until Clear, so it outlasts
  // states that begin otherwise.
  if (windowMode_ && direction_.empty()) {
    const std::string state = RowText(kStateRow, kFieldColumn, 10);
    if (state.rfind("Send", 0) == 0) direction_ = "down";
    if (state.rfind("Rcv", 0) == 0) direction_ = "up";
  }
  if (!status_ || !changed_) return;
  changed_ = false;
  StationStatus now = Current();
  if (reportedOnce_ && now == reported_) return;
  const int64_t ms = now_();
  // The last report with the new byte count put in: if it equals now, nothing else has changed.
  StationStatus bytesOnly = reported_;
  bytesOnly.bytes = now.bytes;
  const bool onlyBytes = reportedOnce_ && bytesOnly == now;
  if (onlyBytes && !force && ms - lastReportMs_ < kByteReportIntervalMs) {
    // Marked again so that a later call retries. After a report at 1000 ms, a new count at 1100
    // waits, and a call from 1250 on sends it.
    changed_ = true;
    return;
  }
  reported_ = now;
  reportedOnce_ = true;
  lastReportMs_ = ms;
  status_(EncodeStatusReport(now));
}

void StationStatusScreen::BeforeWait() {
  if (lines_ != nullptr) lines_->BeforeWait();
  // Forced, so a byte count held back by the interval goes out before the wait.
  Report(true);
}

void StationStatusScreen::Finish() {
  if (lines_ != nullptr) lines_->Finish();
  Report(true);
}

}  // namespace korvane
