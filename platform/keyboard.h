// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace korvane {

/// One key as the BIOS keyboard gives it: an ASCII code (0 for keys without
/// one) and a scan code.
struct Key {
  uint8_t ascii = 0;
  uint8_t scan = 0;
};

constexpr uint8_t kScanAltX = 45;
constexpr uint8_t kAsciiEsc = 27;
/// No key of a keyboard: the server is asked to stop (by a signal) while a
/// session runs, so that a transfer tells the station why it ends.
constexpr uint8_t kScanStop = 0xFE;

/// The local keyboard.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// True when a key waits; takes nothing.
  virtual bool KeyWaiting() = 0;
  /// Takes the waiting key; only called after KeyWaiting gave true.
  virtual Key ReadKey() = 0;
};

}  // namespace korvane
