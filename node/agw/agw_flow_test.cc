// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_flow.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(AgwFlow, WindowFillsAtMaxframeFrames) {
  AgwFlow flow(4, 1000);
  for (int i = 0; i < 3; ++i) flow.Sent(0);
  EXPECT_FALSE(flow.Full());
  flow.Sent(0);
  EXPECT_TRUE(flow.Full());
  EXPECT_EQ(flow.Outstanding(), 4u);
}

TEST(AgwFlow, RequestGoesOnlyWhenWantedAndAnIntervalAfterTheLastFrame) {
  AgwFlow flow(1, 1000);
  flow.Sent(1000);
  EXPECT_FALSE(flow.PollDue(1000 + kAgwPollIntervalMs, false));
  EXPECT_FALSE(flow.PollDue(1000 + kAgwPollIntervalMs - 1, true));
  EXPECT_TRUE(flow.PollDue(1000 + kAgwPollIntervalMs, true));
  EXPECT_EQ(flow.NextDue(true), 1000 + kAgwPollIntervalMs);
  EXPECT_EQ(flow.NextDue(false), UINT64_MAX);
}

TEST(AgwFlow, OneRequestAtATimeAndTheNextAnIntervalAfterTheAnswer) {
  AgwFlow flow(1, 1000);
  flow.Sent(0);
  flow.PollSent(500);
  EXPECT_FALSE(flow.PollDue(600, true));
  flow.Answered(1, 700);
  EXPECT_TRUE(flow.Full());
  EXPECT_FALSE(flow.PollDue(700 + kAgwPollIntervalMs - 1, true));
  EXPECT_TRUE(flow.PollDue(700 + kAgwPollIntervalMs, true));
}

TEST(AgwFlow, AnswerCountsFramesSentAfterTheRequestOnTop) {
  AgwFlow flow(8, 1000);
  for (int i = 0; i < 5; ++i) flow.Sent(0);
  flow.PollSent(300);
  flow.Sent(310);
  flow.Sent(320);
  flow.Answered(1, 400);  // the TNC read the request before the last two frames
  EXPECT_EQ(flow.Outstanding(), 3u);
}

TEST(AgwFlow, AnswerOfZeroDrainsTheWindow) {
  AgwFlow flow(2, 1000);
  flow.Sent(0);
  flow.Sent(0);
  flow.PollSent(200);
  flow.Answered(0, 250);
  EXPECT_TRUE(flow.Drained());
  EXPECT_FALSE(flow.Full());
}

TEST(AgwFlow, AnswerWithoutARequestChangesNothing) {
  AgwFlow flow(2, 1000);
  flow.Sent(0);
  flow.Answered(0, 100);
  EXPECT_EQ(flow.Outstanding(), 1u);
}

TEST(AgwFlow, RequestUnansweredForTenSecondsIsOverdue) {
  AgwFlow flow(1, 1000);
  flow.Sent(0);
  flow.PollSent(200);
  EXPECT_FALSE(flow.AnswerOverdue(200 + kAgwAnswerLimitMs - 1));
  EXPECT_EQ(flow.NextDue(true), 200 + kAgwAnswerLimitMs);
  EXPECT_TRUE(flow.AnswerOverdue(200 + kAgwAnswerLimitMs));
}

TEST(AgwFlow, PacedWindowReleasesOneFramePerPaceInterval) {
  AgwFlow flow(2, 1000);
  flow.Sent(0);
  flow.Sent(0);
  flow.PollSent(200);
  flow.PaceByTime(10200);
  EXPECT_TRUE(flow.Paced());
  EXPECT_FALSE(flow.PollDue(20000, true));
  EXPECT_FALSE(flow.AnswerOverdue(30000));
  EXPECT_EQ(flow.NextDue(true), 11200u);
  flow.Tick(11199);
  EXPECT_EQ(flow.Outstanding(), 2u);
  flow.Tick(11200);
  EXPECT_EQ(flow.Outstanding(), 1u);
  flow.Tick(12200);
  EXPECT_TRUE(flow.Drained());
  EXPECT_EQ(flow.NextDue(true), UINT64_MAX);
}

TEST(AgwFlow, PacedFrameSentIntoAnEmptyWindowTakesAWholeInterval) {
  AgwFlow flow(1, 1000);
  flow.PaceByTime(0);
  flow.Tick(50000);
  flow.Sent(50000);
  flow.Tick(50999);
  EXPECT_TRUE(flow.Full());
  flow.Tick(51000);
  EXPECT_TRUE(flow.Drained());
}

TEST(AgwFlow, LateAnswerAfterPacingIsIgnored) {
  AgwFlow flow(1, 1000);
  flow.Sent(0);
  flow.PollSent(200);
  flow.PaceByTime(10200);
  flow.Answered(0, 10300);
  EXPECT_EQ(flow.Outstanding(), 1u);
}

}  // namespace
}  // namespace korvane
