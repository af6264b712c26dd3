#pragma once
#include <cstdint>
#include <vector>

#include "platform/posix/poll_source.h"

namespace korvane {

/// Keeps the server's polling loops from burning a core. The core polls
/// without pause; every poll that finds nothing counts here, and after a
/// short run of them each further empty poll blocks in poll(2) on every
/// source's descriptors until one is ready, or for a few milliseconds at
/// first and longer the longer nothing happens: whatever matters wakes the
/// wait through a descriptor anyway, so a long idle costs a few wakes a
/// second. Anything that happens (a byte received or sent, a key) ends the run.
/// The clock's pauses wait here too, serving the sources meanwhile.
class IdleWaiter {
 public:
  /// Empty polls that spin before the first wait: a busy transfer never
  /// reaches this many in a row.
  static constexpr int kEmptyPollsBeforeWait = 200;
  /// The first wait of a run; each further one doubles, up to kMaxWaitMs.
  static constexpr int kFirstWaitMs = 2;
  static constexpr int kMaxWaitMs = 50;
  /// The longest one wait of a pause, so links with timers of their own
  /// are served often enough.
  static constexpr int kLongestWaitMs = 100;

  explicit IdleWaiter(NowMs now = MonotonicMs);

  void AddSource(PollSource& source);
  /// Something happened: polls spin again.
  void Activity() {
    emptyPolls_ = 0;
    waitMs_ = kFirstWaitMs;
  }
  /// A poll found nothing; may block for up to kMaxWaitMs.
  void EmptyPoll();
  /// Waits milliseconds, serving the sources meanwhile.
  void Pause(uint32_t milliseconds);
  /// Waits milliseconds or until a source has input; true when it has.
  bool PauseForInput(uint32_t milliseconds);
  /// One wait of at most timeoutMs on every source, then every source served.
  void WaitOnce(int timeoutMs);

  int EmptyPolls() const { return emptyPolls_; }
  int NextWaitMs() const { return waitMs_; }
  /// How often the process blocked, for tests and benchmarks.
  uint64_t waits = 0;

 private:
  bool AnyInput();

  NowMs now_;
  std::vector<PollSource*> sources_;
  std::vector<pollfd> fds_;
  int emptyPolls_ = 0;
  int waitMs_ = kFirstWaitMs;
};

}  // namespace korvane
