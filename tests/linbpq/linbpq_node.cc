// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/linbpq/linbpq_node.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvane::testing {
namespace {

// Plays a node between one user and an application on loopback: it takes the user's callsign line,
// connects to the application, sends the callsign with CR LF and then relays. Bytes for the
// application gain an LF after every CR, while bytes for the user pass unchanged. One thread runs
// the poll loop and owns both connections until it is joined; the mutex guards the stop flag and
// the log of bytes for the application. When either side ends, both are closed and the next user
// can be accepted.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A blocking send of everything; false when the peer has gone.
bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
    // peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LinbpqNode::LinbpqNode(int applicationPort) : applicationPort_(applicationPort) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 4) != 0) {
    std::fprintf(stderr, "LinBPQ stand-in: cannot listen: %s\n", std::strerror(errno));
    std::abort();
  }
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LinbpqNode::~LinbpqNode() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The poll in Run has no time-out, so this byte is what wakes it. The flag is set first, so the
  // woken loop finds it and returns.
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  thread_.join();
  CloseBoth();
  close(listenFd_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string LinbpqNode::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LinbpqNode::ToApplication() const {
  std::lock_guard lock(mutex_);
  return toApplication_;
}

void LinbpqNode::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    // poll skips negative descriptors: while a user is connected the listening socket is masked,
    // and a second caller waits in the listen queue.
    pollfd fds[4] = {{wake_[0], POLLIN, 0},
                     {userFd_ < 0 ? listenFd_ : -1, POLLIN, 0},
                     {userFd_, POLLIN, 0},
                     {applicationFd_, POLLIN, 0}};
    poll(fds, 4, -1);
    if (fds[1].revents & POLLIN) Accept();
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) && !FromUser()) CloseBoth();
    if (fds[3].fd >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) && !FromApplication()) CloseBoth();
  }
}

void LinbpqNode::Accept() {
  userFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  line_.clear();
}

bool LinbpqNode::FromUser() {
  char buffer[4096];
  const ssize_t n = recv(userFd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  std::string bytes(buffer, static_cast<size_t>(n));
  std::string out;
  if (applicationFd_ < 0) {
    // The user's callsign line first; then the node calls the application.
    line_ += bytes;
    const size_t cr = line_.find('\r');
    if (cr == std::string::npos) return true;
    // What follows the callsign in the same read is already user data: "G8BPQ-5\r\nhi\r" leaves
    // "hi\r" and sends "G8BPQ-5\r\nhi\r\n".
    bytes = line_.substr(cr + 1);
    if (!bytes.empty() && bytes[0] == '\n') bytes.erase(0, 1);
    applicationFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(applicationPort_);
    if (connect(applicationFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    out = line_.substr(0, cr) + "\r\n";
  }
  for (char c : bytes) {
    out.push_back(c);
    // A CR that already has its LF gets another: "a\r\nb" goes out as "a\r\n\nb".
    if (c == '\r') out.push_back('\n');  // every CR it passes on
  }
  {
    // Logged before it is sent, so whatever the application has received is already in the log.
    std::lock_guard lock(mutex_);
    toApplication_ += out;
  }
  return SendAll(applicationFd_, out);
}

bool LinbpqNode::FromApplication() {
  char buffer[4096];
  const ssize_t n = recv(applicationFd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  return SendAll(userFd_, std::string(buffer, static_cast<size_t>(n)));
}

void LinbpqNode::CloseBoth() {
  if (userFd_ >= 0) close(userFd_);
  if (applicationFd_ >= 0) close(applicationFd_);
  userFd_ = -1;
  applicationFd_ = -1;
}

}  // namespace korvane::testing
