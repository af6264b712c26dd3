// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/linbpq/linbpq_node.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/e2e/station_socket.h"

namespace korvane::testing {
namespace {

// The application's end: a listener that takes one connection.
class Application {
 public:
  Application() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is zero, so the kernel picks a free one, and getsockname below reads it
    // back for the node to connect to.
    bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listenFd_, 1);
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Application() {
    if (fd_ >= 0) close(fd_);
    close(listenFd_);
  }
  /// Reads until count bytes have come (two seconds at most).
  std::string Read(size_t count) {
    // The connection is accepted on the first Read and kept for later ones. Send needs a Read
    // before it, because fd_ is -1 until then.
    if (fd_ < 0) {
      pollfd p{listenFd_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return "";
      fd_ = accept(listenFd_, nullptr, nullptr);
    }
    return e2e::ReadCount(fd_, count);
  }
  void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  int port = 0;

 private:
  int listenFd_ = -1;
  int fd_ = -1;
};

TEST(LinbpqNode, SendsTheCallsignLineFirstAndEveryCrAsCrLf) {
  Application application;
  LinbpqNode node(application.port);
  e2e::StationSocket user;
  ASSERT_TRUE(user.Connect(node.Port()));
  user.Send("G8BPQ-5\r");
  // The explicit length 9 keeps the NUL and what follows it. The lone CR and the CR of the CR LF
  // each gain an LF, so B CR LF LF becomes B CR LF LF LF, and 9 bytes grow to 11 behind the 9 of
  // the callsign line.
  user.Send(std::string("A\rB\r\n\nC\0\xFF", 9));
  const std::string expected = std::string("G8BPQ-5\r\nA\r\nB\r\n\n\nC\0\xFF", 20);
  EXPECT_EQ(e2e::Escaped(application.Read(expected.size())), e2e::Escaped(expected));
  EXPECT_EQ(node.ToApplication(), expected);
}

TEST(LinbpqNode, PassesTheApplicationsBytesUnchanged) {
  Application application;
  LinbpqNode node(application.port);
  e2e::StationSocket user;
  ASSERT_TRUE(user.Connect(node.Port()));
  user.Send("G8BPQ\r");
  // Seven bytes are G8BPQ with CR LF. Reading them also accepts the node's connection, which the
  // Send below writes to.
  application.Read(7);
  const std::string bytes("\r\n\0\xFF\r", 5);
  application.Send(bytes);
  EXPECT_EQ(e2e::Escaped(user.ReadUntil(bytes, 2000)), e2e::Escaped(bytes));
}

}  // namespace
}  // namespace korvane::testing
