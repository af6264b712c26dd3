// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace korvane {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach no object but through a global.
std::atomic<StopRequest*> gCatcher{nullptr};

}  // namespace

StopRequest::StopRequest() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
}

StopRequest::~StopRequest() {
  if (catching_) {
    for (const int signal : kStopSignals) {
      if (signal != SIGHUP || hangUpStops_) ::signal(signal, SIG_DFL);
    }
    gCatcher.store(nullptr);
  }
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void StopRequest::CatchSignals(bool hangUpStops) {
  hangUpStops_ = hangUpStops;
  gCatcher.store(this);
  struct sigaction action = {};
  action.sa_handler = &StopRequest::OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) {
    if (signal != SIGHUP || hangUpStops) sigaction(signal, &action, nullptr);
  }
  catching_ = true;
}

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kStopSignals) sigaddset(&signals, signal);
  return signals;
}

}  // namespace

sigset_t StopRequest::HoldSignals() {
  const sigset_t signals = StopSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &signals, &before);
  return before;
}

void StopRequest::LetHeldSignalsThrough() {
  const sigset_t signals = StopSignals();
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

void StopRequest::OnSignal(int) {
  // A write to a full pipe sets errno, which the code the signal
  // interrupted may be about to read.
  const int saved = errno;
  StopRequest* catcher = gCatcher.load();
  if (catcher != nullptr) catcher->Request(Cause::kSignal);
  errno = saved;
}

void StopRequest::Request(Cause cause) {
  // Only async-signal-safe work here: atomic stores and a write(2).
  if (cause == Cause::kSignal) bySignal_.store(true, std::memory_order_relaxed);
  requested_.store(true, std::memory_order_relaxed);
  if (wakeWrite_ >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
  }
}

}  // namespace korvane
