// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace korvane::testing {

// Binds a datagram socket in a fresh temporary directory and collects what processes send to it.
// Every read goes through Messages, which appends to messages_; WaitFor calls it repeatedly, while
// Last searches only what has already been taken. If setup fails, fd_ stays -1 and reads return at
// once with nothing new. The destructor unlinks the socket before removing the directory, because
// rmdir takes only an empty one.
NotifySocket::NotifySocket() {
  char pattern[] = "/tmp/korvane-notify-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  path_ = dir_ + "/notify";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

NotifySocket::~NotifySocket() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!dir_.empty()) ::rmdir(dir_.c_str());
}

const std::vector<std::string>& NotifySocket::Messages(std::chrono::milliseconds wait) {
  int timeout = static_cast<int>(wait.count());
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&ready, 1, timeout) <= 0) return messages_;
    char bytes[4096];
    const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
    if (n < 0) return messages_;
    messages_.emplace_back(bytes, static_cast<size_t>(n));
    timeout = 0;  // the rest only as far as they are there
  }
}

bool NotifySocket::WaitFor(const std::function<bool(const std::string&)>& condition,
                           std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Starting from zero lets a message taken by an earlier call satisfy the condition too; after
  // that each message is tested once.
  size_t seen = 0;
  for (;;) {
    const auto& messages = Messages(std::chrono::milliseconds(50));
    for (; seen < messages.size(); ++seen) {
      if (condition(messages[seen])) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

std::string NotifySocket::Last(const std::string& key) const {
  std::string value;
  for (const std::string& message : messages_) {
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
      // The match must start the line, and later hits overwrite earlier ones: after "STATUS=a" and
      // then "STATUS=b", key STATUS gives "b".
      if (line.rfind(key + "=", 0) == 0) value = line.substr(key.size() + 1);
    }
  }
  return value;
}

}  // namespace korvane::testing
