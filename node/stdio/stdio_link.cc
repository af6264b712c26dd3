// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/stdio/stdio_link.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace korvane {

namespace {

constexpr size_t kReadChunk = 4096;

bool IsSocket(int fd) {
  struct stat info = {};
  return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// The descriptors are the caller's and may be shared with other processes
// (a pipe from a shell), so they stay blocking: a socket is used with
// MSG_DONTWAIT, anything else only once poll(2) says it will not block.
ssize_t ReadNow(int fd, uint8_t* data, size_t size) {
  if (IsSocket(fd)) return ::recv(fd, data, size, MSG_DONTWAIT);
  pollfd ready{fd, POLLIN, 0};
  const int n = ::poll(&ready, 1, 0);
  if (n == 0) {
    errno = EAGAIN;
    return -1;
  }
  if (n < 0) return -1;
  return ::read(fd, data, size);
}

ssize_t WriteNow(int fd, const char* data, size_t size) {
  if (IsSocket(fd)) return ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  pollfd ready{fd, POLLOUT, 0};
  const int n = ::poll(&ready, 1, 0);
  if (n == 0) {
    errno = EAGAIN;
    return -1;
  }
  if (n < 0) return -1;
  // Up to PIPE_BUF bytes go into a pipe that polls writable without blocking.
  return ::write(fd, data, std::min<size_t>(size, PIPE_BUF));
}

}  // namespace

StdioLink::StdioLink(StdioLinkOptions options, std::function<void()> ended, NowMs now)
    : options_(std::move(options)), ended_(std::move(ended)), now_(std::move(now)) {}

StdioLink::~StdioLink() = default;

bool StdioLink::Start(std::string& error) {
  for (const int fd : {options_.inFd, options_.outFd}) {
    if (::fcntl(fd, F_GETFL) < 0) {
      error = "descriptor " + std::to_string(fd) + " is not open";
      return false;
    }
  }
  lastProgressMs_ = now_();
  input_.Reset(options_.dropFirstLf, options_.afterCr);
  const std::string first = std::exchange(options_.firstBytes, std::string());
  input_.Take(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  return true;
}

void StdioLink::Service() {
  if (phase_ == Phase::kWaiting && admission_ == Admission::kOpen) {
    phase_ = Phase::kStation;
    arrived_ = true;
  }
  if (!SendOut()) {
    End();
    return;
  }
  if (phase_ == Phase::kStation && !out_.empty() && now_() - lastProgressMs_ >= options_.stallTimeoutMs) {
    End();
    return;
  }
  ReadIn();
}

void StdioLink::ReadIn() {
  if (inEnded_ || phase_ == Phase::kEnded) return;
  uint8_t bytes[kReadChunk];
  while (input_.Room() > 0) {
    const size_t room = std::min(kReadChunk, input_.Room());
    const ssize_t n = ReadNow(options_.inFd, bytes, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The station closed its side or the connection broke: it is gone.
      inEnded_ = true;
      End();
      return;
    }
    input_.Take(bytes, static_cast<size_t>(n));
  }
}

bool StdioLink::SendOut() {
  if (outClosed_) {
    out_.clear();
    return true;
  }
  size_t sent = 0;
  while (sent < out_.size()) {
    const ssize_t n = WriteNow(options_.outFd, out_.data() + sent, out_.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      out_.clear();
      CloseOut();
      return false;
    }
    sent += static_cast<size_t>(n);
    lastProgressMs_ = now_();
  }
  out_.erase(0, sent);
  return true;
}

// What the station sent before it left stays to be read: the last data of
// an upload it broke off are still the session's.
void StdioLink::End() {
  if (phase_ == Phase::kEnded) return;
  phase_ = Phase::kEnded;
  if (ended_) ended_();
}

void StdioLink::AddPollFds(std::vector<pollfd>& fds) {
  if (!out_.empty() && !outClosed_) fds.push_back(pollfd{options_.outFd, POLLOUT, 0});
  if (!inEnded_ && phase_ != Phase::kEnded && input_.Room() > 0) {
    fds.push_back(pollfd{options_.inFd, POLLIN, 0});
  }
}

int64_t StdioLink::DueMs() const {
  if (phase_ == Phase::kWaiting && admission_ == Admission::kOpen) return 0;
  if (phase_ == Phase::kStation && !out_.empty()) return lastProgressMs_ + options_.stallTimeoutMs;
  return kNeverDue;
}

bool StdioLink::TakeArrival(StationCall& call) {
  if (!arrived_) return false;
  arrived_ = false;
  call = options_.call;
  return true;
}

size_t StdioLink::Read(uint8_t* data, size_t size) { return input_.Read(data, size); }

void StdioLink::Write(const uint8_t* data, size_t size) {
  if (phase_ != Phase::kStation) return;
  out_.append(reinterpret_cast<const char*>(data), size);
  // A server that goes on producing gets its packets out a batch a write;
  // the station sees the same bytes either way. Its bytes are taken as
  // each batch goes, so that a cancel is heard within a batch of a
  // download at full speed.
  if (out_.size() >= options_.sendBatch) {
    ReadIn();
    Push();
  }
}

void StdioLink::Push() {
  if (!out_.empty() && !SendOut()) End();
}

void StdioLink::Disconnect() {
  if (phase_ != Phase::kStation) return;
  input_.Reset(false);
  End();
  SendOut();
}

void StdioLink::CloseOut() {
  if (outClosed_) return;
  outClosed_ = true;
  // A socket's own end goes first, so the station reads what was sent
  // before the connection ends; a pipe ends when it is closed.
  if (options_.outFd == options_.inFd && IsSocket(options_.outFd)) {
    ::shutdown(options_.outFd, SHUT_WR);
  } else {
    ::close(options_.outFd);
  }
}

void StdioLink::Finish(int timeoutMs) {
  End();
  const int64_t end = MonotonicMs() + timeoutMs;
  while (!out_.empty() && !outClosed_ && MonotonicMs() < end) {
    pollfd ready{options_.outFd, POLLOUT, 0};
    ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(end - MonotonicMs(), 50)));
    if (!SendOut()) break;
  }
  CloseOut();
  if (options_.outFd != options_.inFd || !IsSocket(options_.inFd)) return;
  // Unread bytes at close would make the kernel reset the connection, which
  // can destroy what the station has not read yet: read on to its end.
  while (MonotonicMs() < end) {
    pollfd ready{options_.inFd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::min<int64_t>(end - MonotonicMs(), 50))) <= 0) continue;
    uint8_t bytes[kReadChunk];
    const ssize_t n = ::recv(options_.inFd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace korvane
