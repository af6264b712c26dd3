#pragma once
#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace korvane {

/// Milliseconds on a monotonic clock; injected so that time-outs can be
/// tested without waiting.
using NowMs = std::function<int64_t()>;

/// The real monotonic clock in milliseconds.
int64_t MonotonicMs();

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
  /// True when input that should end a pause for input is there: a station
  /// byte, or a key that breaks off a wait (ESC, a stop).
  virtual bool InputWaiting() { return false; }
  /// The process is about to block: the moment to push out held output.
  virtual void BeforeWait() {}
};

}  // namespace korvane
