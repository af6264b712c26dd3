// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "platform/clock.h"
#include "platform/multitasker.h"

namespace korvane::sim {

/// Virtual time in milliseconds, as the real platform spends it: a look at
/// the port or the keyboard takes no time, a pause advances the clock by
/// its length at once, an idle wait advances it to the next scripted event
/// (or to its end), and the multitasker's yield by kIdleStepMs.
///
/// Skipping (for fuzzing, where only the order of things counts): a yield
/// goes straight on to the next time something is due, by kSkipLimitMs at
/// most, so a wait of minutes costs a few hundred polls.
class SimClock : public Clock, public Multitasker {
 public:
  static constexpr uint64_t kIdleStepMs = 1;
  static constexpr uint64_t kSkipLimitMs = 1000;
  static constexpr uint64_t kNoEvent = UINT64_MAX;

  uint32_t Ticks() override;
  void Pause(uint32_t milliseconds) override;
  void PauseForInput(uint32_t milliseconds) override;
  void Idle(uint32_t untilTick) override;
  void Yield() override;

  // Driving API.
  uint64_t Now() const { return nowMs_; }
  void Advance(uint64_t milliseconds) { nowMs_ += milliseconds; }
  void IdleStep();
  /// From now on idle polls skip; the fakes note what falls due from here.
  void SkipIdle() { skipping_ = true; }
  /// A fake holds something (a byte, a connect, a key) due at atMs.
  void NoteDue(uint64_t atMs);
  /// A look that found nothing: free, as on the real platform, except while
  /// skipping, where it is an idle poll (so that fuzzed loops move on).
  void EmptyLook() {
    if (skipping_) IdleStep();
  }
  /// A scripted source of events (a station, a keyboard): gives the virtual
  /// time of its next event, or kNoEvent. Idle waits end there.
  void Watch(const void* owner, std::function<uint64_t()> nextEventMs) {
    watched_.push_back({owner, std::move(nextEventMs)});
  }
  /// The owner is gone: its events no longer count.
  void Unwatch(const void* owner) { std::erase_if(watched_, [owner](const Watched& w) { return w.owner == owner; }); }
  /// Milliseconds spent in Pause and PauseForInput, and how many of each.
  uint64_t pausedMs = 0;
  int pauses = 0;
  int inputPauses = 0;
  int idles = 0;
  int yields = 0;

 private:
  struct Watched {
    const void* owner;
    std::function<uint64_t()> nextEventMs;
  };
  uint64_t nowMs_ = 0;
  bool skipping_ = false;
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> due_;
  std::vector<Watched> watched_;
};

/// Ticks at a virtual time: 1193182/65536 per second.
uint32_t TicksAt(uint64_t milliseconds);
/// The first virtual time at which the tick count reaches ticks.
uint64_t MsForTicks(uint32_t ticks);

}  // namespace korvane::sim
