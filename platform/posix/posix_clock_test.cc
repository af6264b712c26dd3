#include "platform/posix/posix_clock.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(PosixClock, TicksRunAt1193182Over65536ASecond) {
  struct Row {
    uint64_t ns;
    uint32_t ticks;
  };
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

TEST(PosixClock, YieldCountsAsAnEmptyPoll) {
  IdleWaiter waiter;
  PosixClock clock(waiter);
  clock.Yield();
  clock.Yield();
  EXPECT_EQ(waiter.EmptyPolls(), 2);
}

}  // namespace
}  // namespace korvane
