// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/posix_clock.h"

#include <time.h>

#include <climits>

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

int64_t MsUntilTick(uint64_t nanoseconds, uint32_t tick) {
  const uint32_t now = TicksFromNanoseconds(nanoseconds);
  const uint32_t ahead = tick - now;
  // Unsigned difference: a tick in the past (or across a wrap) is reached.
  if (ahead == 0 || ahead > UINT32_MAX / 2) return 0;
  // The tick is reached at the first nanosecond whose count holds it.
  const uint64_t scaled = (static_cast<uint64_t>(now) + ahead) * kTicksPerSecondDenominator;
  const uint64_t seconds = scaled / kTicksPerSecondNumerator;
  const uint64_t rest = scaled % kTicksPerSecondNumerator;
  const uint64_t atNs = seconds * kNsPerSecond + (rest * kNsPerSecond + kTicksPerSecondNumerator - 1) / kTicksPerSecondNumerator;
  const uint64_t leftNs = atNs > nanoseconds ? atNs - nanoseconds : 0;
  return static_cast<int64_t>((leftNs + 999999) / 1000000);
}

PosixClock::PosixClock(IdleWaiter& waiter) : waiter_(waiter), startNs_(MonotonicNs()) {}

uint32_t PosixClock::Ticks() { return TicksFromNanoseconds(MonotonicNs() - startNs_); }

void PosixClock::Idle(uint32_t untilTick) {
  // A wait that ends a moment early only brings one more pass of the loop.
  waiter_.Idle(MsUntilTick(MonotonicNs() - startNs_, untilTick));
}

}  // namespace korvane
