// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <vector>

#include "platform/posix/poll_source.h"

namespace korvane {

/// Where the process blocks. Looks at the port and the keyboard never wait;
/// the process sleeps only where the program has nothing to do: in a pause,
/// in an idle wait for the next station or character, or while the port
/// cannot take a byte. It then blocks in poll(2) on every source's
/// descriptors and wakes for a timer only when a source's own time limit
/// (or the caller's) could run out, so an idle server costs next to nothing
/// and every time-out stays exact.
class IdleWaiter {
 public:
  explicit IdleWaiter(NowMs now = MonotonicMs);

  void AddSource(PollSource& source);
  /// Blocks until a descriptor is ready, a source is due or timeoutMs has
  /// passed (negative: no limit of the caller's), then serves the sources.
  void WaitOnce(int64_t timeoutMs);
  /// A look that never blocks: the ready descriptors and the due sources
  /// are served.
  void Look();
  /// Waits milliseconds, serving the sources meanwhile.
  void Pause(uint32_t milliseconds);
  /// Waits milliseconds or until a source has input; true when it has.
  bool PauseForInput(uint32_t milliseconds);
  /// Nothing to do: one wait of at most timeoutMs (negative: none), ended
  /// by anything that happens. Returns at once when input waits.
  void Idle(int64_t timeoutMs);

  /// How often the process blocked, for tests and benchmarks.
  uint64_t waits = 0;

 private:
  bool AnyInput();
  void Poll(int64_t timeoutMs);

  NowMs now_;
  std::vector<PollSource*> sources_;
  std::vector<pollfd> fds_;
  std::vector<size_t> counts_;
};

}  // namespace korvane
