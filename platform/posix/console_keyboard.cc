// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/console_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvane {

namespace {
constexpr Key kEscKey{kAsciiEsc, 1};
constexpr Key kAltXKey{0, kScanAltX};
constexpr Key kStopKey{0, kScanStop};
}  // namespace

ConsoleKeyboard::ConsoleKeyboard(int fd, const StopRequest* stop, NowMs now)
    : fd_(fd), stop_(stop), now_(std::move(now)) {}

void ConsoleKeyboard::ReadAvailable() {
  while (!atEnd_) {
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) break;
    if ((fd.revents & POLLNVAL) != 0) {
      atEnd_ = true;
      break;
    }
    uint8_t bytes[64];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      // End of input or a terminal gone: no keys from here on, and the
      // descriptor is no longer waited on (it would always be ready).
      atEnd_ = true;
      break;
    }
    const int64_t now = now_();
    for (ssize_t i = 0; i < n; ++i) decoder_.Feed(bytes[i], now);
    if (n < static_cast<ssize_t>(sizeof bytes)) break;
  }
  // The clock only matters while a sequence is open.
  if (decoder_.Holding()) decoder_.Settle(now_());
}

void ConsoleKeyboard::Service() {
  // Woken without a report (a signal): a stop requested by now has been seen.
  if (stop_ != nullptr && stop_->Requested()) stopSeen_ = true;
  ReadAvailable();
}

void ConsoleKeyboard::ServiceReady(const pollfd* ready, size_t count) {
  bool input = false;
  for (size_t i = 0; i < count; ++i) {
    if (ready[i].revents == 0) continue;
    if (ready[i].fd == fd_) input = true;
    if (stop_ != nullptr && ready[i].fd == stop_->WakeFd()) stopSeen_ = true;
  }
  if (input) {
    ReadAvailable();
  } else if (decoder_.Holding()) {
    decoder_.Settle(now_());
  }
}

int64_t ConsoleKeyboard::NextDueMs() {
  return decoder_.Holding() ? decoder_.HeldSinceMs() + KeyDecoder::kEscWaitMs : kNeverDue;
}

bool ConsoleKeyboard::InputWaiting() {
  // Only what breaks off a wait ends a pause early: were every key to end
  // it, a key held down would count the packet reader's pauses off faster
  // than their time and cut a station's time-out short.
  if (Stopping() || Leaving()) return true;
  ReadAvailable();
  return decoder_.EscReady();
}

bool ConsoleKeyboard::KeyWaiting() {
  if (Stopping() || Leaving()) return true;
  // Every wait of the process reads the keyboard; a loop that never waits
  // (a transfer at full speed) looks at the descriptor only now and then,
  // so a look costs no system call.
  if (!decoder_.KeyReady() && looksUntilRead_-- == 0) {
    looksUntilRead_ = kLooksPerRead - 1;
    ReadAvailable();
  } else if (decoder_.Holding()) {
    decoder_.Settle(now_());
  }
  return decoder_.KeyReady();
}

Key ConsoleKeyboard::ReadKey() {
  if (Stopping()) {
    if (!sessionActive_ || !sessionActive_()) return kAltXKey;
    return stop_->BySignal() ? kStopKey : kEscKey;
  }
  if (Leaving()) return kAltXKey;
  if (!decoder_.KeyReady()) return Key{};
  return decoder_.Take();
}

void ConsoleKeyboard::AddPollFds(std::vector<pollfd>& fds) {
  if (!atEnd_) fds.push_back(pollfd{fd_, POLLIN, 0});
  // Once a wait has seen it, the stop pipe stays readable: waiting on it
  // would spin. Until then it is waited on, as a stop may come just before
  // the process blocks.
  if (stop_ != nullptr && !stopSeen_ && stop_->WakeFd() >= 0) {
    fds.push_back(pollfd{stop_->WakeFd(), POLLIN, 0});
  }
}

}  // namespace korvane
