#include "platform/posix/posix_clock.h"

#include <time.h>

namespace korvane {

namespace {

constexpr uint64_t kTicksPerSecondNumerator = 1193182;
constexpr uint64_t kTicksPerSecondDenominator = 65536;
constexpr uint64_t kNsPerSecond = 1000000000;

uint64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

uint32_t TicksFromNanoseconds(uint64_t nanoseconds) {
  // Whole seconds and the rest apart, so nothing overflows 64 bits.
  const uint64_t seconds = nanoseconds / kNsPerSecond;
  const uint64_t rest = nanoseconds % kNsPerSecond;
  const uint64_t scaled = seconds * kTicksPerSecondNumerator + rest * kTicksPerSecondNumerator / kNsPerSecond;
  return static_cast<uint32_t>(scaled / kTicksPerSecondDenominator);
}

PosixClock::PosixClock(IdleWaiter& waiter) : waiter_(waiter), startNs_(MonotonicNs()) {}

uint32_t PosixClock::Ticks() { return TicksFromNanoseconds(MonotonicNs() - startNs_); }

}  // namespace korvane
