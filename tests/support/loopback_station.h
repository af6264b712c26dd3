// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "node/station_link.h"

namespace korvane {

/// A station on loopback for tests of the links: a plain client socket.
/// Every wait is bounded, so a broken link fails a test instead of hanging it.
class LoopbackStation {
 public:
  /// from: the loopback address it connects from (127.0.0.2...); none: the kernel's choice.
  explicit LoopbackStation(uint16_t port, int receiveBuffer = 0, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from != nullptr) {
      sockaddr_in local = {};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LoopbackStation() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackStation(const LoopbackStation&) = delete;
  LoopbackStation& operator=(const LoopbackStation&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }
  /// Whatever arrives within timeoutMs of silence, keeping the link served.
  std::string Receive(StationLink& link, int quietMs = 100) { return ReceiveUntil(link, nullptr, quietMs); }
  /// Reads until the received text satisfies done, the peer closes, or
  /// quietMs pass without a byte (bounded overall by 10 s).
  std::string ReceiveUntil(StationLink& link, const std::function<bool(const std::string&)>& done,
                           int quietMs = 2000) {
    int quiet = 0;
    for (int rounds = 0; rounds < 10000 && quiet < quietMs; ++rounds) {
      link.Service();
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, 1) == 1) {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
          closedByPeer_ = true;
          break;
        }
        received_.append(buffer, static_cast<size_t>(n));
        quiet = 0;
        if (done && done(received_)) break;
      } else {
        ++quiet;
      }
    }
    std::string taken;
    taken.swap(received_);
    return taken;
  }
  /// What arrives within quietMs of silence while nobody serves the link:
  /// only what the link sent by itself.
  std::string ReceiveUnserved(int quietMs = 100) {
    std::string got;
    pollfd fd{fd_, POLLIN, 0};
    while (::poll(&fd, 1, quietMs) == 1) {
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  /// True once the link has closed the connection (read until its end).
  bool ClosedByPeer(StationLink& link) {
    ReceiveUntil(link, nullptr, 2000);
    return closedByPeer_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByPeer_ = false;
  std::string received_;
};

/// Serves the link until the condition holds; false after about 5 s.
inline bool ServeUntil(StationLink& link, const std::function<bool()>& condition) {
  for (int i = 0; i < 5000; ++i) {
    link.Service();
    if (condition()) return true;
    ::poll(nullptr, 0, 1);
  }
  return false;
}

/// Everything the link has for the server, read until it has no more.
inline std::string ReadAllFrom(StationLink& link) {
  std::string all;
  uint8_t buffer[512];
  ServeUntil(link, [&] {
    const size_t n = link.Read(buffer, sizeof buffer);
    all.append(reinterpret_cast<char*>(buffer), n);
    return n == 0 && !all.empty();
  });
  return all;
}

}  // namespace korvane
