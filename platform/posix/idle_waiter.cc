// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/idle_waiter.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace korvane {

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

IdleWaiter::IdleWaiter(NowMs now) : now_(std::move(now)) {}

void IdleWaiter::AddSource(PollSource& source) { sources_.push_back(&source); }

void IdleWaiter::Poll(int64_t timeoutMs) {
  fds_.clear();
  counts_.clear();
  int64_t due = kNeverDue;
  for (PollSource* source : sources_) {
    const size_t before = fds_.size();
    source->AddPollFds(fds_);
    counts_.push_back(fds_.size() - before);
    due = std::min(due, source->NextDueMs());
  }
  if (timeoutMs != 0 && due != kNeverDue) {
    const int64_t untilDue = std::max<int64_t>(due - now_(), 0);
    timeoutMs = timeoutMs < 0 ? untilDue : std::min(timeoutMs, untilDue);
  }
  const int timeout = timeoutMs < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX));
  // A signal ends the wait early (EINTR); the stop request's pipe is then
  // readable too. Without a report of what is ready, every source looks
  // for itself.
  if (::poll(fds_.data(), fds_.size(), timeout) < 0) {
    for (PollSource* source : sources_) source->Service();
    return;
  }
  size_t at = 0;
  for (size_t i = 0; i < sources_.size(); ++i) {
    sources_[i]->ServiceReady(fds_.data() + at, counts_[i]);
    at += counts_[i];
  }
}

void IdleWaiter::WaitOnce(int64_t timeoutMs) {
  for (PollSource* source : sources_) source->BeforeWait();
  ++waits;
  Poll(timeoutMs);
}

void IdleWaiter::Look() { Poll(0); }

bool IdleWaiter::AnyInput() {
  return std::any_of(sources_.begin(), sources_.end(),
                     [](PollSource* source) { return source->InputWaiting(); });
}

void IdleWaiter::Pause(uint32_t milliseconds) {
  const int64_t end = now_() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = end - now_()) WaitOnce(left);
}

bool IdleWaiter::PauseForInput(uint32_t milliseconds) {
  const int64_t end = now_() + milliseconds;
  if (AnyInput()) return true;
  for (int64_t left = milliseconds; left > 0; left = end - now_()) {
    // Some other descriptor (a second station, a socket become writable) may
    // wake the wait: it is served, and the wait goes on for the rest.
    WaitOnce(left);
    if (AnyInput()) return true;
  }
  return false;
}

void IdleWaiter::Idle(int64_t timeoutMs) {
  if (AnyInput()) return;
  WaitOnce(timeoutMs);
}

}  // namespace korvane
