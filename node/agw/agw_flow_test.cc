// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvane {
namespace {

// 128 bytes and 20 of framing at 1200 bit/s: 986 ms a full frame.
constexpr AgwFlowLimits k128By4{4, 8, 1200, 128};
constexpr uint64_t kFullFrameMs = 986;

TEST(AgwFlow, AirTimeOfAFrameIsItsBytesAndFramingAtTheBaudRate) {
  EXPECT_EQ(AgwAirMs(128, 1200), kFullFrameMs);
  EXPECT_EQ(AgwAirMs(256, 1200), 1840u);
  EXPECT_EQ(AgwAirMs(10, 1200), 200u);
  EXPECT_EQ(AgwAirMs(128, 9600), 123u);
}

TEST(AgwFlow, WindowFillsAtMaxframeAndTheFramesAheadOfIt) {
  AgwFlow flow(k128By4);
  for (int i = 0; i < 7; ++i) flow.Sent(0, 128);
  EXPECT_FALSE(flow.Full());
  EXPECT_EQ(flow.Room(), 1u);
  flow.Sent(0, 128);
  EXPECT_TRUE(flow.Full());
  EXPECT_EQ(flow.Room(), 0u);
  EXPECT_EQ(flow.Outstanding(), 8u);
}

TEST(AgwFlow, FirstRequestGoesWhenTheFirstBurstCanHaveBeenSentAndOnlyWhenWanted) {
  struct Row {
    const char* name;
    int frames;
    size_t bytes;
    uint64_t due;
  };
  const Row rows[] = {
      {"one full frame", 1, 128, 1000 + kFullFrameMs},
      {"a window of four", 4, 128, 1000 + 4 * kFullFrameMs},
      {"two windows: the second waits for the first's acknowledgement", 8, 128, 1000 + 4 * kFullFrameMs},
      {"a short frame", 1, 10, 1200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AgwFlow flow(k128By4);
    for (int i = 0; i < row.frames; ++i) flow.Sent(1000, row.bytes);
    EXPECT_EQ(flow.AcknowledgementDue(), row.due);
    EXPECT_EQ(flow.NextDue(true), row.due);
    EXPECT_EQ(flow.NextDue(false), UINT64_MAX);
    EXPECT_FALSE(flow.PollDue(row.due - 1, true));
    EXPECT_FALSE(flow.Stale(row.due - 1));
    EXPECT_TRUE(flow.PollDue(row.due, true));
    EXPECT_FALSE(flow.PollDue(row.due, false));
    EXPECT_TRUE(flow.Stale(row.due));
  }
}

TEST(AgwFlow, FramesCountedLongAgoMakeTheCountStaleUntilTheTncIsAsked) {
  AgwFlow flow(k128By4);
  for (int i = 0; i < 3; ++i) flow.Sent(0, 20);  // the welcome, long before
  EXPECT_TRUE(flow.Stale(60000));
  flow.PollSent(60000);
  EXPECT_FALSE(flow.Stale(60000)) << "asked: the answer is awaited";
  flow.Answered(0, 60001);
  EXPECT_TRUE(flow.Drained());
  EXPECT_FALSE(flow.Stale(60001));
  flow.Sent(60001, 128);
  EXPECT_FALSE(flow.Stale(60001 + kFullFrameMs - 1));
  EXPECT_TRUE(flow.Stale(60001 + kFullFrameMs));
}

TEST(AgwFlow, OneRequestAtATimeAndAnIntervalAfterAnAnswerThatShowsNothingNew) {
  AgwFlow flow(k128By4);
  flow.Sent(0, 128);
  flow.PollSent(kFullFrameMs);
  EXPECT_FALSE(flow.PollDue(kFullFrameMs + 10, true));
  flow.Answered(1, kFullFrameMs + 1);  // still held: nothing known of when it goes
  EXPECT_FALSE(flow.PollDue(kFullFrameMs + 1 + kAgwPollIntervalMs - 1, true));
  EXPECT_TRUE(flow.PollDue(kFullFrameMs + 1 + kAgwPollIntervalMs, true));
}

TEST(AgwFlow, AfterAnAcknowledgementTheNextRequestIsTimedToTheNextBurstAndItsMeasuredLag) {
  AgwFlow flow(k128By4);
  for (int i = 0; i < 8; ++i) flow.Sent(0, 128);
  const uint64_t burst = 4 * kFullFrameMs;
  // Seen held at the burst's air time and 200 ms on, gone at 400 ms on.
  flow.PollSent(burst);
  flow.Answered(8, burst);
  flow.PollSent(burst + 200);
  flow.Answered(8, burst + 200);
  flow.PollSent(burst + 400);
  flow.Answered(4, burst + 400);
  EXPECT_EQ(flow.LagMs(), 200u) << "it came after the last look that saw it held";
  // The next burst began after that look; its frames were there already.
  EXPECT_EQ(flow.AcknowledgementDue(), burst + 200 + burst + 200);
  for (int i = 0; i < 4; ++i) flow.Sent(burst + 400, 128);
  EXPECT_EQ(flow.NextDue(true), burst + 200 + burst + 200);
  // Gone at the first look: the lag may be less than thought, and shrinks.
  const uint64_t look = flow.NextDue(true);
  flow.PollSent(look);
  flow.Answered(4, look);
  EXPECT_EQ(flow.LagMs(), 175u);
  EXPECT_EQ(flow.AcknowledgementDue(), 2 * burst + 375 + burst + 175) << "from when it was thought to come";
}

TEST(AgwFlow, ALagMeasuredOnASlowTurnIsCappedAtAFrameAndAnInterval) {
  AgwFlow flow(k128By4);
  for (int i = 0; i < 8; ++i) flow.Sent(0, 128);
  uint64_t now = 4 * kFullFrameMs;
  for (; now < 20000; now += kAgwPollIntervalMs) {  // a frame sent again, a T1 poll...
    flow.PollSent(now);
    flow.Answered(8, now);
  }
  flow.PollSent(now);
  flow.Answered(4, now);
  EXPECT_EQ(flow.LagMs(), kFullFrameMs + kAgwPollIntervalMs);
}

// A channel that takes a window of four 128-byte frames, with the TNC's
// key-up and the station's acknowledgement, 4.8 s after the TNC has it, and
// a sender that keeps the TNC's queue full: the requests come about twice a
// window, and the TNC always has the next window when one is acknowledged.
TEST(AgwFlow, ASteadyTransferAsksAboutTwiceAWindowAndNeverLeavesTheTncWithout) {
  constexpr uint64_t kCycleMs = 4800;
  constexpr size_t kWindows = 32;
  AgwFlow flow(k128By4);
  std::vector<uint64_t> whole;  // when the TNC had each window whole
  uint64_t now = 0, acknowledgedAt = 0;
  size_t given = 0, acknowledged = 0;
  int requests = 0, foundEmpty = 0;
  while (acknowledged < kWindows) {
    while (!flow.Full()) {
      flow.Sent(now, 128);
      if (++given % 4 == 0) whole.push_back(now);
    }
    now = std::max(now + 1, flow.NextDue(true));
    ASSERT_TRUE(flow.PollDue(now, true));
    flow.PollSent(now);
    ++requests;
    while (acknowledged < whole.size()) {
      const bool waited = acknowledged > 0 && whole[acknowledged] > acknowledgedAt;
      const uint64_t from = acknowledged == 0 ? whole[0] : std::max(acknowledgedAt, whole[acknowledged]);
      if (from + kCycleMs > now) break;
      if (waited) ++foundEmpty;
      acknowledgedAt = from + kCycleMs;
      ++acknowledged;
    }
    flow.Answered(static_cast<uint32_t>(given - 4 * acknowledged), now);
  }
  EXPECT_LE(requests, static_cast<int>(3 * kWindows))
      << "a request every 200 ms would be " << now / kAgwPollIntervalMs;
  EXPECT_EQ(foundEmpty, 0);
}

// The TNC acknowledges at once (a channel much faster than the baud rate):
// found empty at each first look, the air times taken shrink towards the
// interval. Held still at the first look, they grow back.
TEST(AgwFlow, AChannelFasterThanTheBaudRateIsLookedAtSoonerAndSlowerAgainLater) {
  const struct {
    const char* name;
    AgwFlowLimits limits;
    int frames;
  } rows[] = {
      {"a window ahead", k128By4, 8},
      {"no frames ahead", {4, 4, 1200, 128}, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AgwFlow flow(row.limits);
    uint64_t now = 0;
    std::vector<uint64_t> waits;
    for (int burst = 0; burst < 5; ++burst) {
      for (int i = 0; i < row.frames; ++i) flow.Sent(now, 128);
      const uint64_t due = flow.NextDue(true);
      waits.push_back(due - now);
      now = due;
      flow.PollSent(now);
      flow.Answered(0, now);
    }
    EXPECT_EQ(waits[0], 4 * kFullFrameMs);
    for (size_t i = 1; i < waits.size(); ++i) EXPECT_LE(waits[i], waits[i - 1]);
    EXPECT_LE(waits.back(), kAgwPollIntervalMs);
    EXPECT_LT(flow.Pace(), kAgwPaceOne);
    // Held past the time it was due, again and again: back to the baud rate.
    for (int i = 0; i < row.frames; ++i) flow.Sent(now, 128);
    for (int look = 0; look < 200 && flow.Pace() < kAgwPaceOne; ++look) {
      now = flow.NextDue(true);
      flow.PollSent(now);
      flow.Answered(static_cast<uint32_t>(row.frames), now);
      flow.PollSent(now + kAgwPollIntervalMs);
      flow.Answered(0, now + kAgwPollIntervalMs);
      now += kAgwPollIntervalMs;
      for (int i = 0; i < row.frames; ++i) flow.Sent(now, 128);
    }
    EXPECT_EQ(flow.Pace(), kAgwPaceOne);
  }
}

TEST(AgwFlow, AnswerCountsFramesSentAfterTheRequestOnTop) {
  AgwFlow flow({8, 8, 1200, 128});
  for (int i = 0; i < 5; ++i) flow.Sent(0, 128);
  flow.PollSent(300);
  flow.Sent(310, 128);
  flow.Sent(320, 128);
  flow.Answered(1, 400);  // the TNC read the request before the last two frames
  EXPECT_EQ(flow.Outstanding(), 3u);
}

TEST(AgwFlow, AnswerOfZeroDrainsTheWindow) {
  AgwFlow flow({2, 2, 1200, 128});
  flow.Sent(0, 128);
  flow.Sent(0, 128);
  flow.PollSent(200);
  flow.Answered(0, 250);
  EXPECT_TRUE(flow.Drained());
  EXPECT_FALSE(flow.Full());
  EXPECT_EQ(flow.NextDue(true), UINT64_MAX) << "nothing to ask about";
}

TEST(AgwFlow, AnswerWithoutARequestChangesNothing) {
  AgwFlow flow({2, 2, 1200, 128});
  flow.Sent(0, 128);
  flow.Answered(0, 100);
  EXPECT_EQ(flow.Outstanding(), 1u);
}

TEST(AgwFlow, RequestUnansweredForTenSecondsIsOverdue) {
  AgwFlow flow({1, 1, 1200, 128});
  flow.Sent(0, 128);
  flow.PollSent(200);
  EXPECT_FALSE(flow.AnswerOverdue(200 + kAgwAnswerLimitMs - 1));
  EXPECT_EQ(flow.NextDue(true), 200 + kAgwAnswerLimitMs);
  EXPECT_TRUE(flow.AnswerOverdue(200 + kAgwAnswerLimitMs));
}

// 130 bytes and 20 of framing at 1200 bit/s: 1000 ms a frame.
constexpr AgwFlowLimits kPacedBy2{2, 2, 1200, 130};

TEST(AgwFlow, PacedWindowReleasesOneFramePerPaceInterval) {
  AgwFlow flow(kPacedBy2);
  flow.Sent(0, 130);
  flow.Sent(0, 130);
  flow.PollSent(200);
  flow.PaceByTime(10200);
  EXPECT_TRUE(flow.Paced());
  EXPECT_FALSE(flow.PollDue(20000, true));
  EXPECT_FALSE(flow.Stale(20000));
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
  AgwFlow flow({1, 1, 1200, 130});
  flow.PaceByTime(0);
  flow.Tick(50000);
  flow.Sent(50000, 130);
  flow.Tick(50999);
  EXPECT_TRUE(flow.Full());
  flow.Tick(51000);
  EXPECT_TRUE(flow.Drained());
}

TEST(AgwFlow, LateAnswerAfterPacingIsIgnored) {
  AgwFlow flow({1, 1, 1200, 130});
  flow.Sent(0, 130);
  flow.PollSent(200);
  flow.PaceByTime(10200);
  flow.Answered(0, 10300);
  EXPECT_EQ(flow.Outstanding(), 1u);
}

}  // namespace
}  // namespace korvane
