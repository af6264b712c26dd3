// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace korvane {

/// The tick clock and pauses.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Ticks since some fixed start, 18.2 a second.
  virtual uint32_t Ticks() = 0;
  /// A plain pause.
  virtual void Pause(uint32_t milliseconds) = 0;
  /// A pause that may end early when a station byte or a key arrives; the
  /// packet reader's idle wait uses it so nothing waits needlessly.
  virtual void PauseForInput(uint32_t milliseconds) = 0;
  /// Nothing to do for now: returns once something may have happened (a
  /// station byte, a key, a station come or gone), at the latest when the
  /// tick count reaches untilTick. A loop that polls calls it when a pass
  /// found nothing, so that waiting costs nothing.
  virtual void Idle(uint32_t untilTick) = 0;
};

}  // namespace korvane
