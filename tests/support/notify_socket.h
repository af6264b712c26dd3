// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvane::testing {

/// The service manager's end of sd_notify: a unix datagram socket in a
/// directory of its own, whose path a process finds in NOTIFY_SOCKET. It
/// keeps every message, in the order they came.
class NotifySocket {
 public:
  NotifySocket();
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  /// False when the socket could not be made (the test should stop).
  bool Ok() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  /// "NOTIFY_SOCKET=PATH", for a child's environment.
  std::string Environment() const { return "NOTIFY_SOCKET=" + path_; }

  /// Takes what has come, waiting up to wait for the first new message.
  const std::vector<std::string>& Messages(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  /// Waits (bounded) until a message satisfies the condition.
  bool WaitFor(const std::function<bool(const std::string&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
  /// The value of the last "KEY=" line among the messages; empty when none.
  std::string Last(const std::string& key) const;

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  std::vector<std::string> messages_;
};

}  // namespace korvane::testing
