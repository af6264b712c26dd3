// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/e2e/station_socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all. Less than a full
// millisecond counts as 0, which also ends the loops that test for more than 0.
int LeftMs(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. Nothing is
// reserved after the close, so another process may take the port before the caller does. Gives -1
// when bind fails.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    socklen_t len = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// The socket belongs to this object from here on and is closed by it. Bytes and the closed mark of
// an earlier connection are dropped, or they would appear in the new transcript.
void StationSocket::Adopt(int fd) {
  Close();
  fd_ = fd;
  closedByPeer_ = false;
  pending_.clear();
}

bool StationSocket::Connect(int port, const char* from) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from != nullptr) {
    // The local port stays 0, so the kernel picks one and only the source address is fixed. The
    // address must be a numeric IPv4 one, as inet_pton resolves no names.
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      Close();
      return false;
    }
  }
  sockaddr_in address = Loopback(port);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  closedByPeer_ = false;
  pending_.clear();
  return true;
}

bool StationSocket::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error; otherwise SIGPIPE would end the whole test program.
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One poll and at most one recv, added to pending_. A reset or another error counts as closed, and
// from then on no further read is tried, though bytes in pending_ can still be fetched.
StationSocket::Got StationSocket::ReadSome(int timeoutMs) {
  if (fd_ < 0 || closedByPeer_) return Got::kClosed;
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready <= 0) return Got::kTimeout;
  char buffer[8192];
  ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return Got::kTimeout;
    closedByPeer_ = true;
    return Got::kClosed;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return Got::kData;
}

std::string StationSocket::ReadUntil(std::string_view ending, int timeoutMs) {
  auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The text must be at the very end of what has arrived, not just somewhere in it: "OK\r" does
  // not match once "OK\rmore" is held. Bytes already held are tested before the first read.
  while (!(pending_.size() >= ending.size() && pending_.compare(pending_.size() - ending.size(), ending.size(), ending) == 0)) {
    if (ReadSome(LeftMs(until)) != Got::kData) break;
  }
  // Everything held is handed over even when the wait failed, so callers have to look at the
  // result to learn whether the ending came.
  std::string got;
  got.swap(pending_);
  return got;
}

std::string StationSocket::ReadUntilClosed(int timeoutMs, bool& closed) {
  auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Got got = Got::kData;
  while (got != Got::kClosed && LeftMs(until) > 0) got = ReadSome(LeftMs(until));
  // True only if a read saw the end of the connection; running out of time leaves it false.
  closed = got == Got::kClosed;
  std::string text;
  text.swap(pending_);
  return text;
}

size_t StationSocket::Skip(size_t count, int timeoutMs) {
  // Bytes that earlier reads left in pending_ come first in the stream, so they count before the
  // socket is touched.
  const size_t held = std::min(count, pending_.size());
  pending_.erase(0, held);
  size_t skipped = held;
  std::vector<char> buffer(1 << 18);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (skipped < count && !closedByPeer_ && fd_ >= 0 && std::chrono::steady_clock::now() < until) {
    // Asks for no more than is still missing, so whatever follows the skipped bytes stays in the
    // socket, where Arrived can count it. MSG_DONTWAIT keeps recv from blocking past the deadline.
    const ssize_t n = ::recv(fd_, buffer.data(), std::min(buffer.size(), count - skipped), MSG_DONTWAIT);
    if (n > 0) {
      skipped += static_cast<size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      closedByPeer_ = true;
    } else {
      // Nothing there at the moment: waits at most 10 ms for more, so the deadline is checked
      // again soon.
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 10);
    }
  }
  return skipped;
}

size_t StationSocket::Arrived() const {
  // FIONREAD gives the bytes waiting in the socket without reading them. With 100 held and 400
  // queued the result is 500.
  int queued = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &queued) != 0) queued = 0;
  return pending_.size() + static_cast<size_t>(queued);
}

std::string StationSocket::ReadChunk(size_t maxBytes, int timeoutMs) {
  std::string text;
  // Held bytes are served first and never mixed with a fresh read: with 10 held and maxBytes 4,
  // three calls give 4, 4 and 2. An empty result can mean a timeout or a closed connection.
  if (pending_.empty() && !closedByPeer_ && fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) {
      text.resize(maxBytes);
      ssize_t n = recv(fd_, text.data(), maxBytes, 0);
      if (n <= 0) closedByPeer_ = true;
      text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    return text;
  }
  text = pending_.substr(0, maxBytes);
  pending_.erase(0, text.size());
  return text;
}

bool StationSocket::closed() const { return closedByPeer_ && pending_.empty(); }

std::string StationSocket::ReadFor(int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  // Unlike in ReadUntil, a read without data does not end the loop; only the time or a closed
  // connection does.
  while (LeftMs(until) > 0 && ReadSome(LeftMs(until)) != Got::kClosed) {
  }
  std::string text;
  text.swap(pending_);
  return text;
}

// May be called repeatedly, as fd_ is -1 afterwards. pending_ is kept, so bytes received before
// can still be fetched.
void StationSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  // The unsigned type matters: as a negative char, 0x9C would be widened and printed as \xFFFFFF9C
  // and not as \x9C.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string ReadCount(int fd, size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char buffer[512];
    // Reads up to 512 bytes whatever is still missing, so the result can be longer than count. The
    // two seconds start anew with each read.
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace korvane::e2e
