#pragma once
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "platform/clock.h"
#include "platform/multitasker.h"

namespace korvane::sim {

/// Virtual time in milliseconds. Pauses advance it at once; idle polls of the
/// other fakes advance it by kIdleStepMs so busy loops make progress.
///
/// Skipping (for fuzzing, where only the order of things counts): an idle
/// poll goes straight on to the next time something is due, by
/// kSkipLimitMs at most, so a wait of minutes costs a few hundred polls.
class SimClock : public Clock, public Multitasker {
 public:
  static constexpr uint64_t kIdleStepMs = 1;
  static constexpr uint64_t kSkipLimitMs = 1000;

  uint32_t Ticks() override;
  void Pause(uint32_t milliseconds) override;
  void PauseForInput(uint32_t milliseconds) override;
  void Yield() override;

  // Driving API.
  uint64_t Now() const { return nowMs_; }
  void Advance(uint64_t milliseconds) { nowMs_ += milliseconds; }
  void IdleStep();
  /// From now on idle polls skip; the fakes note what falls due from here.
  void SkipIdle() { skipping_ = true; }
  /// A fake holds something (a byte, a connect, a key) due at atMs.
  void NoteDue(uint64_t atMs);
  /// Milliseconds spent in Pause and PauseForInput, and how many of each.
  uint64_t pausedMs = 0;
  int pauses = 0;
  int inputPauses = 0;
  int yields = 0;

 private:
  uint64_t nowMs_ = 0;
  bool skipping_ = false;
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> due_;
};

/// Ticks at a virtual time: 1193182/65536 per second.
uint32_t TicksAt(uint64_t milliseconds);
/// The first virtual time at which the tick count reaches ticks.
uint64_t MsForTicks(uint32_t ticks);

}  // namespace korvane::sim
