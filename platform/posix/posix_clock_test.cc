// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/posix_clock.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(PosixClock, TicksRunAt1193182Over65536ASecond) {
  struct Row {
    uint64_t ns;
    uint32_t ticks;
  };
  // Counts are cut off, not rounded: 54'925'000 ns scales to 65535, one short of the 65536 a tick
  // takes, and 54'926'000 ns to 65536. In the day row, nanoseconds times 1193182 in one step would
  // be about 1.03e20, past the 64-bit limit near 1.8e19.
  const Row rows[] = {
      {0, 0},
      {54'925'000ULL, 0},           // just short of the first tick
      {54'926'000ULL, 1},           // 65536 / 1193182 s = 54.9254 ms
      {1'000'000'000ULL, 18},       // 18.2 a second
      {10'000'000'000ULL, 182},
      {300'000'000'000ULL, 5461},   // the session's 5460 ticks are just under five minutes
      {86'400'000'000'000ULL, 1573042},  // a day: nothing overflows
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ns);
    EXPECT_EQ(TicksFromNanoseconds(row.ns), row.ticks);
  }
}

TEST(PosixClock, TicksStartNearZeroAndNeverGoBack) {
  IdleWaiter waiter;
  PosixClock clock(waiter);
  const uint32_t first = clock.Ticks();
  EXPECT_LE(first, 1u);
  EXPECT_GE(clock.Ticks(), first);
}

TEST(PosixClock, MillisecondsUntilATickAreRoundedUpAndNeverNegative) {
  constexpr uint64_t kSecond = 1000000000;
  EXPECT_EQ(MsUntilTick(0, 0), 0);
  EXPECT_EQ(MsUntilTick(0, 1), 55) << "one tick is 54.925 ms";
  EXPECT_EQ(MsUntilTick(0, 5461), 299948);
  EXPECT_EQ(MsUntilTick(10 * kSecond, 182), 0) << "10 s hold 182 ticks";
  // 100 - 182 wraps to 4294967214, above half the 32-bit range, which counts as past.
  EXPECT_EQ(MsUntilTick(10 * kSecond, 100), 0) << "a tick in the past is reached";
  // Each result must be the smallest whole millisecond that reaches its tick: for tick 1, 55 ms
  // count 1 and 54 ms count 0.
  for (const uint32_t tick : {1u, 18u, 5461u, 100000u}) {
    SCOPED_TRACE(tick);
    const int64_t ms = MsUntilTick(0, tick);
    EXPECT_GE(TicksFromNanoseconds(static_cast<uint64_t>(ms) * 1000000), tick);
    EXPECT_LT(TicksFromNanoseconds(static_cast<uint64_t>(ms - 1) * 1000000), tick);
  }
}

}  // namespace
}  // namespace korvane
