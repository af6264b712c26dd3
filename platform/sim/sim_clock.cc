// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_clock.h"

#include <algorithm>

namespace korvane::sim {

namespace {
// Ticks per second as a fraction: 1193182 / 65536, so 1000 ms hold
// 1193182 / 65536 ticks.
constexpr uint64_t kTickNumerator = 1193182;
constexpr uint64_t kTickDenominatorMs = 65536ULL * 1000ULL;
}  // namespace

// Rounds down, so a tick counts only once it is complete: 54 ms still give 0 and 55 ms give 1.
uint32_t TicksAt(uint64_t milliseconds) {
  return static_cast<uint32_t>(milliseconds * kTickNumerator / kTickDenominatorMs);
}

// Adding the divisor less one rounds up. One tick lasts 54.9 ms, so the answer is 55; plain
// division would give 54, a time at which TicksAt still returns 0.
uint64_t MsForTicks(uint32_t ticks) {
  return (static_cast<uint64_t>(ticks) * kTickDenominatorMs + kTickNumerator - 1) /
         kTickNumerator;
}

uint32_t SimClock::Ticks() { return TicksAt(nowMs_); }

void SimClock::IdleStep() {
  if (!skipping_) {
    nowMs_ += kIdleStepMs;
    return;
  }
  while (!due_.empty() && due_.top() <= nowMs_) due_.pop();
  const uint64_t limit = nowMs_ + kSkipLimitMs;
  nowMs_ = due_.empty() || due_.top() > limit ? limit : due_.top();
}

void SimClock::NoteDue(uint64_t atMs) {
  if (skipping_ && atMs > nowMs_) due_.push(atMs);
}

void SimClock::Pause(uint32_t milliseconds) {
  nowMs_ += milliseconds;
  pausedMs += milliseconds;
  ++pauses;
}

void SimClock::PauseForInput(uint32_t milliseconds) {
  nowMs_ += milliseconds;
  pausedMs += milliseconds;
  ++inputPauses;
}

void SimClock::Idle(uint32_t untilTick) {
  ++idles;
  // Unsigned difference: a tick already reached ends the wait at once.
  const uint32_t ahead = untilTick - Ticks();
  // A difference above half the 32-bit range means the tick has passed: at tick 18, waiting for 17
  // gives UINT32_MAX and the clock stays put.
  uint64_t end = ahead == 0 || ahead > UINT32_MAX / 2 ? nowMs_ : MsForTicks(untilTick);
  // An event already overdue counts as due now, so that the clock cannot run backwards.
  for (const Watched& watched : watched_) end = std::min(end, std::max(watched.nextEventMs(), nowMs_));
  nowMs_ = end;
}

void SimClock::Yield() {
  IdleStep();
  ++yields;
}

}  // namespace korvane::sim
