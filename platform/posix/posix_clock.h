// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "platform/multitasker.h"
#include "platform/posix/idle_waiter.h"

namespace korvane {

/// Ticks of the monotonic clock at 1193182/65536 a second.
uint32_t TicksFromNanoseconds(uint64_t nanoseconds);
/// Milliseconds, rounded up, from nanoseconds past the start until the
/// tick count reaches tick; 0 when it has.
int64_t MsUntilTick(uint64_t nanoseconds, uint32_t tick);

/// The tick clock, the pauses and the yield on Linux. Pauses and idle waits
/// block in the idle waiter, so the node's sockets and the console are
/// served meanwhile; the yield waits until something happens.
class PosixClock : public Clock, public Multitasker {
 public:
  explicit PosixClock(IdleWaiter& waiter);

  /// Ticks since the clock was made.
  uint32_t Ticks() override;
  void Pause(uint32_t milliseconds) override { waiter_.Pause(milliseconds); }
  /// Ends as soon as a station byte or a key is there.
  void PauseForInput(uint32_t milliseconds) override { waiter_.PauseForInput(milliseconds); }
  void Idle(uint32_t untilTick) override;
  /// The service loop's yield: it counts no time of its own, so nothing
  /// but a descriptor or a source's own time limit ends the wait.
  void Yield() override { waiter_.Idle(-1); }

 private:
  IdleWaiter& waiter_;
  uint64_t startNs_;
};

}  // namespace korvane
