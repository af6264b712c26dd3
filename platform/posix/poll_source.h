// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace korvane {

/// Milliseconds on a monotonic clock; injected so that time-outs can be
/// tested without waiting.
using NowMs = std::function<int64_t()>;

/// The real monotonic clock in milliseconds.
int64_t MonotonicMs();

/// A due time that never comes: only a descriptor can bring work.
constexpr int64_t kNeverDue = std::numeric_limits<int64_t>::max();

/// Something the process may wait on when it has nothing to do: the node's
/// sockets, the keyboard, the console's buffered output.
class PollSource {
 public:
  virtual ~PollSource() = default;
  /// Adds the descriptors worth waking for, with the events of interest.
  /// A descriptor that would report ready without anyone taking it must be
  /// left out, or the wait would spin.
  virtual void AddPollFds(std::vector<pollfd>& fds) { (void)fds; }
  /// Does whatever non-blocking work is due: reads, writes, timers.
  virtual void Service() {}
  /// After a look at the descriptors: ready holds this source's own, as
  /// AddPollFds gave them, with what poll(2) reported. A source that knows
  /// its descriptors touches only the ready ones (no failing calls).
  virtual void ServiceReady(const pollfd* ready, size_t count) {
    (void)ready;
    (void)count;
    Service();
  }
  /// When, on the monotonic clock, Service must run at the latest (a time
  /// limit of its own); kNeverDue when only a descriptor can make work.
  virtual int64_t NextDueMs() { return kNeverDue; }
  /// True when input that should end a pause for input is there: a station
  /// byte, or a key that breaks off a wait (ESC, a stop).
  virtual bool InputWaiting() { return false; }
  /// The process is about to block: the moment to push out held output.
  virtual void BeforeWait() {}
};

}  // namespace korvane
