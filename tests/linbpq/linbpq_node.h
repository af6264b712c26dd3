// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace korvane::testing {

/// Hands users over to an application by TCP as LinBPQ does with an
/// APPLICATION line `C <port> HOST <k> TRANS`: a user (a station program)
/// connects here and sends its callsign line; the node then connects to the
/// application, sends the callsign and CR LF first, and passes the user's
/// bytes on with every CR turned into CR LF; the application's bytes reach
/// the user unchanged. Either side closing closes the other. One user at a time.
class LinbpqNode {
 public:
  /// applicationPort: where the application listens on 127.0.0.1.
  explicit LinbpqNode(int applicationPort);
  ~LinbpqNode();
  LinbpqNode(const LinbpqNode&) = delete;
  LinbpqNode& operator=(const LinbpqNode&) = delete;

  /// "127.0.0.1:PORT" for the user's program.
  std::string Address() const;
  uint16_t Port() const { return port_; }
  /// Every byte sent to the application so far, callsign line included.
  std::string ToApplication() const;

 private:
  void Run();
  void Accept();
  bool FromUser();
  bool FromApplication();
  void CloseBoth();

  int applicationPort_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  // Only the node's thread touches these.
  int userFd_ = -1;
  int applicationFd_ = -1;
  std::string line_;

  mutable std::mutex mutex_;
  std::string toApplication_;
  bool stop_ = false;
};

}  // namespace korvane::testing
