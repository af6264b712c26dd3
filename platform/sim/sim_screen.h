// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace korvane::sim {

/// An 80x25 grid of CP437 bytes with a cursor; scrolls at the bottom.
class SimScreen : public Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  SimScreen();
  void Put(uint8_t byte) override;
  void Clear() override;
  void SetCursor(int column, int row) override;

  // Driving API.
  /// Row (1-based) as 80 bytes.
  std::string Row(int row) const;
  /// Bytes from (column, row) on, length of them, within the row.
  std::string Text(int column, int row, int length) const;
  uint8_t Cell(int column, int row) const;
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  /// Every byte written with Put, in order, since the start or the last Clear
  /// (the console stream); and how often the screen was cleared.
  const std::string& Written() const { return written_; }
  const std::string& AllWritten() const { return all_; }
  int clears = 0;
  int bells = 0;

 private:
  void Scroll();
  uint8_t cells_[kRows][kColumns];
  int column_ = 1;
  int row_ = 1;
  std::string written_;
  std::string all_;
};

}  // namespace korvane::sim
