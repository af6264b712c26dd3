// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::e2e {

/// A station's TCP connection for byte-exact transcripts. Every wait is
/// bounded; a test that waits in vain gets what arrived so far.
class StationSocket {
 public:
  StationSocket() = default;
  StationSocket(const StationSocket&) = delete;
  StationSocket& operator=(const StationSocket&) = delete;
  StationSocket(StationSocket&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)) {
    other.fd_ = -1;
  }
  StationSocket& operator=(StationSocket&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      pending_ = std::move(other.pending_);
      closedByPeer_ = other.closedByPeer_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~StationSocket() { Close(); }

  /// One connect to 127.0.0.1:port, from the loopback address from (127.0.0.2...)
  /// when given.
  bool Connect(int port, const char* from = nullptr);
  /// Takes over a connected socket of another kind (a socketpair's end).
  void Adopt(int fd);
  bool Send(std::string_view bytes);
  /// Everything received until it ends with the text, the connection closes
  /// or timeoutMs passes without it.
  std::string ReadUntil(std::string_view ending, int timeoutMs);
  /// Everything received until the server closes the connection; closed
  /// tells whether it did within timeoutMs.
  std::string ReadUntilClosed(int timeoutMs, bool& closed);
  /// What one read gives within timeoutMs, at most maxBytes: for a station
  /// that reads slowly.
  std::string ReadChunk(size_t maxBytes, int timeoutMs);
  /// Everything that arrives within ms.
  std::string ReadFor(int ms);
  /// Reads and drops count bytes as fast as they come, as a station that
  /// keeps up with any server; gives how many came within timeoutMs.
  size_t Skip(size_t count, int timeoutMs);
  /// Bytes that have arrived but were not read yet: held here and in the
  /// socket. On loopback, what the server had sent by now.
  size_t Arrived() const;
  void Close();
  bool open() const { return fd_ >= 0; }
  /// True once the server has closed the connection and all was read.
  bool closed() const;

 private:
  enum class Got { kData, kTimeout, kClosed };
  Got ReadSome(int timeoutMs);

  int fd_ = -1;
  std::string pending_;
  bool closedByPeer_ = false;
};

/// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

/// Control bytes shown as \r, \n, \xHH, for readable failure messages.
std::string Escaped(std::string_view bytes);

/// Reads from a connected socket until count bytes have come, the other side
/// closed or two seconds passed without a byte; gives what arrived.
std::string ReadCount(int fd, size_t count);

}  // namespace korvane::e2e
