// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/console_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/posix/cp437.h"

namespace korvane {

// Turns the console's bytes into text that gathers in held_ until Flush passes it to out_. On a
// terminal each byte adds its text at once. In plain mode it changes the cells_ grid, whose rows
// go out when a line feed or a wrap ends them, or, in window mode, when their interval is over.
// Put checks the limits after each byte, and BeforeWait does so when no bytes come, with NextDueMs
// giving the time. column_ and row_ count from 1. Finish belongs at the end, as it closes an open
// line.
ConsoleScreen::ConsoleScreen(Mode mode, ConsoleOutput out, NowMs now)
    : mode_(mode), out_(std::move(out)), now_(std::move(now)) {
  std::memset(cells_, ' ', sizeof cells_);
  lastFlushMs_ = now_();
  lastRowsMs_ = lastFlushMs_;
}

void ConsoleScreen::Put(uint8_t byte) {
  if (mode_ == Mode::kSilent) return;
  if (mode_ == Mode::kTerminal) {
    PutTerminal(byte);
  } else {
    PutPlain(byte);
  }
  MaybeFlush();
}

void ConsoleScreen::PutTerminal(uint8_t byte) {
  switch (byte) {
    case '\r':
      held_ += '\r';
      column_ = 1;
      return;
    case '\n':
      // The console is in text mode: a line feed starts a new line.
      held_ += "\r\n";
      column_ = 1;
      return;
    case '\b':
      held_ += '\b';
      if (column_ > 1) --column_;
      return;
    case '\t':
      held_ += '\t';
      // Tab stops are at 1, 9, 17 and so on: from column 10, 9 / 8 * 8 + 9 gives 17. From column
      // 75 the sum is 81, which is held to 80.
      column_ = std::min(kColumns, (column_ - 1) / 8 * 8 + 9);
      return;
    case '\a':
      held_ += '\a';
      return;
    default:
      AppendCp437Glyph(byte, held_);
      if (++column_ > kColumns) column_ = 1;
      return;
  }
}

void ConsoleScreen::PutPlain(uint8_t byte) {
  switch (byte) {
    case '\r':
      column_ = 1;
      break;
    case '\n':
      // Text mode, as on the terminal: a line feed starts a new line.
      if (!windowMode_) EmitRow(row_);
      LineFeed();
      column_ = 1;
      break;
    case '\b':
      // Only the cursor moves; the cell keeps its character until another is stored over it.
      if (column_ > 1) --column_;
      break;
    case '\t':
      column_ = std::min(kColumns, (column_ - 1) / 8 * 8 + 9);
      break;
    case '\a':
      break;
    default:
      StoreCell(byte);
      break;
  }
  if (windowMode_ && now_() - lastRowsMs_ >= kPlainRowIntervalMs) EmitDirtyRows();
}

void ConsoleScreen::StoreCell(uint8_t byte) {
  cells_[row_ - 1][column_ - 1] = byte;
  dirty_[row_ - 1] = true;
  if (++column_ > kColumns) {
    column_ = 1;
    if (!windowMode_) EmitRow(row_);
    LineFeed();
  }
}

void ConsoleScreen::LineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  std::memmove(cells_[0], cells_[1], sizeof(cells_[0]) * (kRows - 1));
  std::memset(cells_[kRows - 1], ' ', kColumns);
  // The marks scroll with the cells, so a changed row is still known as changed in its new place.
  std::memmove(dirty_, dirty_ + 1, sizeof(dirty_[0]) * (kRows - 1));
  dirty_[kRows - 1] = false;
}

void ConsoleScreen::EmitRow(int row) {
  const uint8_t* cells = cells_[row - 1];
  // Trailing blanks are cut, so a row of blanks comes down to length 0 and gives an empty line.
  int length = kColumns;
  while (length > 0 && cells[length - 1] == ' ') --length;
  if (!windowMode_ && lineTag_) {
    const std::string tag = lineTag_();
    if (!tag.empty()) held_ += tag + ": ";
  }
  for (int i = 0; i < length; ++i) AppendCp437Glyph(cells[i], held_);
  held_ += '\n';
  dirty_[row - 1] = false;
}

void ConsoleScreen::EmitDirtyRows() {
  if (windowMode_ && !windowRows_) {
    // The marks are dropped with the rows; left set, they would make NextDueMs report a time
    // although nothing will come out.
    std::memset(dirty_, 0, sizeof dirty_);
    return;
  }
  for (int row = 1; row <= kRows; ++row) {
    if (dirty_[row - 1]) EmitRow(row);
  }
  lastRowsMs_ = now_();
}

void ConsoleScreen::Clear() {
  if (mode_ == Mode::kSilent) return;
  if (mode_ == Mode::kTerminal) {
    held_ += "\x1b[H\x1b[2J";
  } else {
    // Nothing written is lost from a journal: an open line, or the last
    // state of the window's rows, goes out before the screen is wiped.
    EmitDirtyRows();
    std::memset(cells_, ' ', sizeof cells_);
    // Reset only after EmitDirtyRows, which reads it to decide whether rows are dropped or tagged.
    windowMode_ = false;
  }
  column_ = 1;
  row_ = 1;
  Flush();
}

void ConsoleScreen::WindowBegins() {
  if (mode_ == Mode::kPlain) windowMode_ = true;
}

void ConsoleScreen::SetCursor(int column, int row) {
  if (mode_ == Mode::kSilent) return;
  // Keeps the cursor inside the grid, since StoreCell indexes with it unchecked: (0, 30) becomes
  // (1, 25).
  column_ = std::clamp(column, 1, kColumns);
  row_ = std::clamp(row, 1, kRows);
  if (mode_ == Mode::kTerminal) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row_, column_);
    held_ += text;
    MaybeFlush();
  } else {
    windowMode_ = true;
  }
}

void ConsoleScreen::Flush() {
  if (!held_.empty()) {
    std::string out;
    // held_ is empty before out_ is called, so the same text cannot be sent twice.
    out.swap(held_);
    out_(out);
  }
  lastFlushMs_ = now_();
}

void ConsoleScreen::MaybeFlush() {
  if (held_.size() >= kFlushBytes || now_() - lastFlushMs_ >= kFlushIntervalMs) Flush();
}

int64_t ConsoleScreen::NextDueMs() {
  if (mode_ != Mode::kPlain || !windowMode_) return kNeverDue;
  for (const bool dirty : dirty_) {
    if (dirty) return lastRowsMs_ + kPlainRowIntervalMs;
  }
  return kNeverDue;
}

void ConsoleScreen::BeforeWait() {
  if (mode_ == Mode::kPlain && windowMode_ && now_() - lastRowsMs_ >= kPlainRowIntervalMs) {
    // Due rows are put into held_ first, so that the flush below takes them along.
    EmitDirtyRows();
  }
  Flush();
}

void ConsoleScreen::Finish() {
  if (mode_ == Mode::kTerminal) {
    if (column_ != 1) held_ += "\r\n";
  } else {
    // In silent mode no row is ever marked, so this adds nothing.
    EmitDirtyRows();
  }
  column_ = 1;
  Flush();
}

}  // namespace korvane
