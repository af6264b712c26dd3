#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "platform/multitasker.h"
#include "platform/posix/idle_waiter.h"

namespace korvane {

/// Ticks of the monotonic clock at 1193182/65536 a second.
uint32_t TicksFromNanoseconds(uint64_t nanoseconds);

/// The tick clock, the pauses and the yield on Linux. Pauses wait in the
/// idle waiter, so the node's sockets and the console are served meanwhile;
/// the yield is an empty poll.
class PosixClock : public Clock, public Multitasker {
 public:
  explicit PosixClock(IdleWaiter& waiter);

  /// Ticks since the clock was made.
  uint32_t Ticks() override;
  void Pause(uint32_t milliseconds) override { waiter_.Pause(milliseconds); }
  /// Ends as soon as a station byte or a key is there.
  void PauseForInput(uint32_t milliseconds) override { waiter_.PauseForInput(milliseconds); }
  void Yield() override { waiter_.EmptyPoll(); }

 private:
  IdleWaiter& waiter_;
  uint64_t startNs_;
};

}  // namespace korvane
