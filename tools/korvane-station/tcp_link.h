// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <string_view>

namespace korvane::station {

/// The station's TCP connection to the server.
class TcpLink {
 public:
  enum class Read { kData, kTimeout, kClosed, kError };

  TcpLink() = default;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;
  ~TcpLink() { Close(); }

  /// Connects to HOST:PORT ("[::1]:63000" for IPv6).
  bool Connect(std::string_view address, int timeoutMs, std::string& error);
  /// Sends every byte; false when the connection is gone.
  bool SendAll(std::string_view bytes, int timeoutMs, std::string& error);
  /// Waits up to timeoutMs for bytes and appends what came.
  Read ReadSome(std::string& into, int timeoutMs);
  void Close();
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// Splits HOST:PORT; false when there is no port.
bool SplitAddress(std::string_view address, std::string& host, std::string& port);

}  // namespace korvane::station
