// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/keyboard.h"
#include "platform/sim/sim_clock.h"

namespace korvane::sim {

/// Keys pressed at virtual times.
class SimKeyboard : public Keyboard {
 public:
  /// Watched by the clock: an idle wait ends at the next key.
  explicit SimKeyboard(SimClock& clock);
  ~SimKeyboard() override;
  SimKeyboard(const SimKeyboard&) = delete;
  SimKeyboard& operator=(const SimKeyboard&) = delete;

  // Driving API.
  void Press(Key key, uint64_t atMs = 0);
  void PressAltX(uint64_t atMs = 0) { Press({0, kScanAltX}, atMs); }
  void PressEsc(uint64_t atMs = 0) { Press({kAsciiEsc, 1}, atMs); }
  void Type(const std::string& text, uint64_t atMs = 0);
  size_t Waiting() const { return keys_.size(); }

  bool KeyWaiting() override;
  Key ReadKey() override;

 private:
  struct Timed {
    uint64_t atMs;
    Key key;
  };
  SimClock& clock_;
  std::deque<Timed> keys_;
};

}  // namespace korvane::sim
