#include "platform/posix/idle_waiter.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace korvane {

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

IdleWaiter::IdleWaiter(NowMs now) : now_(std::move(now)) {}

void IdleWaiter::AddSource(PollSource& source) { sources_.push_back(&source); }

void IdleWaiter::EmptyPoll() {
  if (emptyPolls_ < kEmptyPollsBeforeWait) {
    ++emptyPolls_;
    return;
  }
  WaitOnce(waitMs_);
  waitMs_ = std::min(waitMs_ * 2, kMaxWaitMs);
}

void IdleWaiter::WaitOnce(int timeoutMs) {
  for (PollSource* source : sources_) source->BeforeWait();
  fds_.clear();
  for (PollSource* source : sources_) source->AddPollFds(fds_);
  ++waits;
  // A signal ends the wait early (EINTR); the stop request's pipe is then
  // readable too. Either way the sources are served and the caller goes on.
  ::poll(fds_.data(), fds_.size(), std::max(timeoutMs, 0));
  for (PollSource* source : sources_) source->Service();
}

bool IdleWaiter::AnyInput() {
  return std::any_of(sources_.begin(), sources_.end(),
                     [](PollSource* source) { return source->InputWaiting(); });
}

void IdleWaiter::Pause(uint32_t milliseconds) {
  const int64_t end = now_() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = end - now_()) {
    WaitOnce(static_cast<int>(std::min<int64_t>(left, kLongestWaitMs)));
  }
}

bool IdleWaiter::PauseForInput(uint32_t milliseconds) {
  const int64_t end = now_() + milliseconds;
  if (AnyInput()) return true;
  for (int64_t left = milliseconds; left > 0; left = end - now_()) {
    // Some other descriptor (a second station, a socket become writable) may
    // wake the wait: it is served, and the wait goes on for the rest.
    WaitOnce(static_cast<int>(std::min<int64_t>(left, kLongestWaitMs)));
    if (AnyInput()) return true;
  }
  return false;
}

}  // namespace korvane
