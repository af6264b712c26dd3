// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace korvane {

/// The local text screen: 80x25, code page 437, a cursor.
class Screen {
 public:
  virtual ~Screen() = default;
  /// Writes one byte at the cursor as the console does: CR returns to column
  /// 1, LF goes down a row, BS steps back, BEL sounds; others are glyphs.
  virtual void Put(uint8_t byte) = 0;
  /// Clears the screen; the cursor goes to (1, 1).
  virtual void Clear() = 0;
  /// Puts the cursor at (column, row), both from 1.
  virtual void SetCursor(int column, int row) = 0;
  /// What comes next, until the screen is cleared, draws the transfer
  /// status window, not the dialogue: a screen of plain lines leaves it out.
  virtual void WindowBegins() {}
};

}  // namespace korvane
