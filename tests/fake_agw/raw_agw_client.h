// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "node/agw/agw_frame.h"

namespace korvane::testing {

/// A bare AGW client for tests: blocking socket, reads with a bounded wait.
class RawAgwClient {
 public:
  explicit RawAgwClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawAgwClient() { close(fd_); }
  bool connected() const { return connected_; }

  void Send(const AgwFrame& frame) { SendBytes(EncodeAgwFrame(frame)); }
  void SendBytes(const std::string& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  /// The next frame, or false when none comes within two seconds.
  bool Read(AgwFrame& frame) {
    for (;;) {
      if (reader_.Next(frame) == AgwFrameReader::Result::kFrame) return true;
      pollfd fd{fd_, POLLIN, 0};
      if (poll(&fd, 1, 2000) <= 0) return false;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      reader_.Feed(buffer, static_cast<size_t>(n));
    }
  }
  /// True when the server closed the connection (within two seconds).
  bool Closed() {
    pollfd fd{fd_, POLLIN, 0};
    if (poll(&fd, 1, 2000) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  AgwFrameReader reader_;
};

}  // namespace korvane::testing
