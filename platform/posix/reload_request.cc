// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/reload_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

namespace {

// A signal handler can reach no object but through a global.
std::atomic<ReloadRequest*> gReloadCatcher{nullptr};

}  // namespace

// Both pipe ends are non-blocking: Drain reads until nothing is left, and the write from the
// signal handler must not hang on a full pipe. If pipe2 fails, both stay -1 and a request is still
// marked, but wakes nothing.
ReloadRequest::ReloadRequest() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
}

// The handler is undone first, then the global, then the pipe, so OnSignal cannot write to a
// closed descriptor.
ReloadRequest::~ReloadRequest() {
  if (catching_) {
    ::signal(SIGHUP, SIG_DFL);
    gReloadCatcher.store(nullptr);
  }
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void ReloadRequest::CatchSignal() {
  // Stored before sigaction, so the first SIGHUP already finds its object.
  gReloadCatcher.store(this);
  struct sigaction action = {};
  action.sa_handler = &ReloadRequest::OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  catching_ = true;
}

void ReloadRequest::OnSignal(int) {
  const int saved = errno;
  ReloadRequest* catcher = gReloadCatcher.load();
  if (catcher != nullptr) catcher->Request();
  errno = saved;
}

void ReloadRequest::Request() {
  requested_.store(true, std::memory_order_relaxed);
  if (wakeWrite_ >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
  }
}

bool ReloadRequest::Take() {
  // Drained before the flag is taken: a request landing in between costs one needless wake. The
  // other way round its byte would be swallowed while its flag stayed set, with nothing to wake
  // the next wait.
  Drain();
  return requested_.exchange(false, std::memory_order_relaxed);
}

void ReloadRequest::Drain() {
  char bytes[64];
  while (wakeRead_ >= 0 && ::read(wakeRead_, bytes, sizeof bytes) > 0) {
  }
}

void ReloadRequest::AddPollFds(std::vector<pollfd>& fds) {
  if (wakeRead_ >= 0) fds.push_back(pollfd{wakeRead_, POLLIN, 0});
}

}  // namespace korvane
