// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_clock.h"

#include <gtest/gtest.h>

namespace korvane::sim {
namespace {

// Checks the conversion between milliseconds and ticks, then the ways in which SimClock moves its
// time. The conversion tests use fixed pairs and look at both sides of a tick's edge. The others
// start a fresh clock at 0, drive it by hand and compare Now() and the counters, first without
// skipping and then with it.
TEST(SimClock, TicksFollowTheBiosRate) {
  struct Row {
    uint64_t ms;
    uint32_t ticks;
  };
  const Row rows[] = {
      {0, 0},       {54, 0},           {55, 1},           {1000, 18},
      {60000, 1092}, {3600000, 65543}, {86400000, 1573042},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    EXPECT_EQ(TicksAt(row.ms), row.ticks);
  }
}

TEST(SimClock, FiveThousandFourHundredSixtyTicksAreAboutThreeHundredSeconds) {
  EXPECT_EQ(TicksAt(MsForTicks(5460)), 5460u);
  EXPECT_EQ(TicksAt(MsForTicks(5460) - 1), 5459u);
  // 5460 ticks come to 299893 ms, 107 short of five minutes.
  EXPECT_NEAR(static_cast<double>(MsForTicks(5460)), 300000.0, 200.0);
}

TEST(SimClock, MsForTicksIsTheFirstMomentOfThatTick) {
  for (uint32_t ticks : {0u, 1u, 2u, 18u, 5460u, 65543u, 1573042u}) {
    SCOPED_TRACE(ticks);
    const uint64_t ms = MsForTicks(ticks);
    EXPECT_EQ(TicksAt(ms), ticks);
    // Tick 0 begins at 0 ms, where ms - 1 would wrap round to a huge value.
    if (ms > 0) {
      EXPECT_LT(TicksAt(ms - 1), ticks);
    }
  }
}

TEST(SimClock, TicksReadTheVirtualTime) {
  SimClock clock;
  EXPECT_EQ(clock.Ticks(), 0u);
  clock.Advance(MsForTicks(100));
  EXPECT_EQ(clock.Ticks(), 100u);
}

TEST(SimClock, PausesAdvanceAtOnceAndAreCounted) {
  SimClock clock;
  clock.Pause(500);
  clock.PauseForInput(100);
  clock.PauseForInput(100);
  EXPECT_EQ(clock.Now(), 700u);
  EXPECT_EQ(clock.pausedMs, 700u);
  EXPECT_EQ(clock.pauses, 1);
  EXPECT_EQ(clock.inputPauses, 2);
}

TEST(SimClock, YieldAndIdleStepAdvanceOneIdleStep) {
  SimClock clock;
  clock.Yield();
  EXPECT_EQ(clock.Now(), SimClock::kIdleStepMs);
  clock.IdleStep();
  EXPECT_EQ(clock.Now(), 2 * SimClock::kIdleStepMs);
  EXPECT_EQ(clock.yields, 1);
  EXPECT_EQ(clock.pausedMs, 0u);
}

TEST(SimClock, SkippingIdlePollsGoStraightToWhatFallsDueNextWithinALimit) {
  SimClock clock;
  clock.SkipIdle();
  clock.NoteDue(2500);
  clock.NoteDue(700);
  // From 700 the limit is 1700, before 2500, so the step stops there; from 1700 the limit is 2700
  // and 2500 comes first. With nothing left due, the last step takes the whole limit.
  const uint64_t expected[] = {700, 700 + SimClock::kSkipLimitMs, 2500, 2500 + SimClock::kSkipLimitMs};
  for (uint64_t at : expected) {
    clock.IdleStep();
    EXPECT_EQ(clock.Now(), at);
  }
  clock.NoteDue(100);  // past: nothing to wait for
  clock.Yield();
  EXPECT_EQ(clock.Now(), 2500 + 2 * SimClock::kSkipLimitMs);
}

TEST(SimClock, WithoutSkippingNotedTimesChangeNothing) {
  SimClock clock;
  clock.NoteDue(700);
  clock.IdleStep();
  EXPECT_EQ(clock.Now(), SimClock::kIdleStepMs);
}

}  // namespace
}  // namespace korvane::sim
