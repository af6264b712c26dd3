/*
 * Checks that the tick conversions agree at the edge: MsForTicks(5460) is the first millisecond of
 * tick 5460, and one earlier gives 5459.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"

namespace korvane::sim {
namespace {

TEST(SimClock, FiveThousandFourHundredSixtyTicksAreAboutThreeHundredSeconds) {
  EXPECT_EQ(TicksAt(0), 0u);
  EXPECT_EQ(TicksAt(MsForTicks(5460)), 5460u);
  EXPECT_EQ(TicksAt(MsForTicks(5460) - 1), 5459u);
  EXPECT_NEAR(static_cast<double>(MsForTicks(5460)), 300000.0, 200.0);
}

}  // namespace
}  // namespace korvane::sim
