// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// Where the transfer window shows its fields on the screen: drawn by the
/// window, read back by a screen that reports a station's transfer.
struct ScreenPlace {
  int column;
  int row;
};
constexpr ScreenPlace kWindowHeaderPlace{12, 4};
constexpr ScreenPlace kWindowBytesPlace{12, 5};
constexpr ScreenPlace kWindowStatePlace{12, 6};
/// The file's name in the header field, padded; its size follows a blank later.
constexpr int kWindowHeaderNameWidth = 15;
/// Columns 12 to 42: a field up to the right edge of the box.
constexpr int kWindowFieldWidth = 31;

}  // namespace korvane
