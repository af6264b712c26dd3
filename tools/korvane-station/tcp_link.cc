// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/tcp_link.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::station {

// Opens a TCP connection from a HOST:PORT text and moves bytes over it, with a time limit on each
// wait. Connect splits the address, resolves it and tries the results in turn until one answers;
// the winning socket goes into fd_, which SendAll, ReadSome and Close then share. The split is at
// the last colon and brackets around the host are dropped, so "[::1]:8000" gives "::1" and "8000".
bool SplitAddress(std::string_view address, std::string& host, std::string& port) {
  size_t colon = address.rfind(':');
  // Refuses a missing colon, an empty host and an empty port, before host or port is touched.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) return false;
  std::string_view h = address.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  host = std::string(h);
  port = std::string(address.substr(colon + 1));
  return true;
}

namespace {

// A connect that gives up after timeoutMs.
bool ConnectWithin(int fd, const addrinfo* ai, int timeoutMs, std::string& error) {
  int flags = fcntl(fd, F_GETFL);
  // Non-blocking mode makes connect return at once, so that poll can set the limit instead of the
  // system's own, often much longer, timeout.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (rc != 0 && errno != EINPROGRESS) {
    error = std::strerror(errno);
    return false;
  }
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeoutMs) <= 0) {
      error = "timed out";
      return false;
    }
    // A socket also becomes writable when the connect has failed; only SO_ERROR tells the two
    // apart.
    int soError = 0;
    socklen_t len = sizeof soError;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
      error = std::strerror(soError);
      return false;
    }
  }
  // Restores the earlier mode on success. On failure the caller closes the socket, so its mode no
  // longer matters.
  fcntl(fd, F_SETFL, flags);
  return true;
}

}  // namespace

bool TcpLink::Connect(std::string_view address, int timeoutMs, std::string& error) {
  std::string host, port;
  if (!SplitAddress(address, host, port)) {
    error = "expected HOST:PORT, got '" + std::string(address) + "'";
    return false;
  }
  addrinfo hints{};
  // Accepts both IPv4 and IPv6 results.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + std::string(address) + ": " + gai_strerror(rc);
    return false;
  }
  // Stays as it is when no socket could be created; otherwise the last failed attempt overwrites
  // it. The time limit applies to each address separately, so several dead ones add up.
  std::string why = "no address";
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (ConnectWithin(fd, ai, timeoutMs, why)) {
      int one = 1;
      // Sends small writes at once instead of holding them back to be merged, which suits a
      // dialogue of short packets and answers.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      break;
    }
    ::close(fd);
  }
  freeaddrinfo(found);
  if (fd_ < 0) error = "cannot connect to " + std::string(address) + ": " + why;
  return fd_ >= 0;
}

// The limit restarts with each wait, so a slow but steady server can take longer in total. On
// failure part of the bytes may already have gone out.
bool TcpLink::SendAll(std::string_view bytes, int timeoutMs, std::string& error) {
  while (!bytes.empty()) {
    pollfd p{fd_, POLLOUT, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready == 0) {
      error = "the server takes no more data (timed out sending)";
      return false;
    }
    if (ready < 0 && errno == EINTR) continue;
    // MSG_DONTWAIT keeps the call from blocking beyond the poll when the buffer has room for only
    // part of the data; what was not taken is sent on the next round.
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) {
      error = std::string("the connection is gone: ") + std::strerror(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Appends at most 4096 bytes and keeps what into already holds. An interrupted wait is reported as
// kTimeout, so that result can come before timeoutMs has passed.
TcpLink::Read TcpLink::ReadSome(std::string& into, int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready == 0) return Read::kTimeout;
  if (ready < 0) return errno == EINTR ? Read::kTimeout : Read::kError;
  char buffer[4096];
  ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0) return Read::kClosed;
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Read::kTimeout;
    // A reset by the other side counts as a close, like the orderly end above.
    return errno == ECONNRESET ? Read::kClosed : Read::kError;
  }
  into.append(buffer, static_cast<size_t>(n));
  return Read::kData;
}

void TcpLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the link as closed, so a second Close does nothing and cannot hit a descriptor number
  // reused elsewhere.
  fd_ = -1;
}

}  // namespace korvane::station
