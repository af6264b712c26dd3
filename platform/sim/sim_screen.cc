// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_screen.h"

#include <algorithm>
#include <cstring>

namespace korvane::sim {

SimScreen::SimScreen() { std::memset(cells_, ' ', sizeof cells_); }

void SimScreen::Put(uint8_t byte) {
  written_.push_back(static_cast<char>(byte));
  all_.push_back(static_cast<char>(byte));
  switch (byte) {
    case '\r':
      column_ = 1;
      return;
    case '\n':
      if (row_ == kRows) {
        Scroll();
      } else {
        ++row_;
      }
      return;
    case '\b':
      if (column_ > 1) --column_;
      return;
    case '\a':
      ++bells;
      return;
    default:
      break;
  }
  cells_[row_ - 1][column_ - 1] = byte;
  // The wrap happens as soon as column 80 is filled, not when the next byte arrives: the cursor is
  // already at column 1 of the following row.
  if (++column_ > kColumns) {
    column_ = 1;
    if (row_ == kRows) {
      Scroll();
    } else {
      ++row_;
    }
  }
}

void SimScreen::Clear() {
  std::memset(cells_, ' ', sizeof cells_);
  column_ = 1;
  row_ = 1;
  // Only the stream since the last clear restarts; all_ keeps the whole record.
  written_.clear();
  ++clears;
}

void SimScreen::SetCursor(int column, int row) {
  column_ = std::clamp(column, 1, kColumns);
  row_ = std::clamp(row, 1, kRows);
}

std::string SimScreen::Row(int row) const {
  if (row < 1 || row > kRows) return std::string();
  return std::string(reinterpret_cast<const char*>(cells_[row - 1]), kColumns);
}

std::string SimScreen::Text(int column, int row, int length) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns || length <= 0) {
    return std::string();
  }
  // Columns left in the row, counting the start: from column 78 with length 10 this gives min(10,
  // 3) = 3.
  int count = std::min(length, kColumns - column + 1);
  return std::string(reinterpret_cast<const char*>(&cells_[row - 1][column - 1]),
                     static_cast<size_t>(count));
}

uint8_t SimScreen::Cell(int column, int row) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return ' ';
  return cells_[row - 1][column - 1];
}

void SimScreen::Scroll() {
  // Source and target overlap by 23 rows, so memcpy would not do here.
  std::memmove(cells_[0], cells_[1], sizeof(cells_[0]) * (kRows - 1));
  std::memset(cells_[kRows - 1], ' ', kColumns);
}

}  // namespace korvane::sim
