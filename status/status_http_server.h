// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/poll_source.h"
#include "status/status_board.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace korvane {

/// The status page's HTTP server (libmicrohttpd), run from the process's
/// own poll loop: one epoll descriptor to wait on, no thread, and no timer
/// while no client is connected. A client gets little: a request of at
/// most kRequestBytes, kRequestLimitMs for the whole of it (from its
/// connection or the last answer on it), and no more
/// than kConnections at once; whatever is over a limit is closed.
class StatusHttpServer : public PollSource {
 public:
  static constexpr unsigned kConnections = 8;
  static constexpr size_t kRequestBytes = 16 * 1024;
  static constexpr unsigned kIdleSeconds = 10;
  static constexpr int64_t kRequestLimitMs = 15000;

  StatusHttpServer(const StatusBoard& board, NowMs now = MonotonicMs);
  ~StatusHttpServer() override;
  StatusHttpServer(const StatusHttpServer&) = delete;
  StatusHttpServer& operator=(const StatusHttpServer&) = delete;

  /// Listens on host:port ("*" for every address); false with the reason.
  bool Start(const std::string& host, uint16_t port, std::string& error);
  /// The port listened on (the one given, or the system's choice for 0).
  uint16_t Port() const { return port_; }

  void AddPollFds(std::vector<pollfd>& fds) override;
  void Service() override;
  void ServiceReady(const pollfd* ready, size_t count) override;
  int64_t NextDueMs() override;
  /// The loop of a process without IdleWaiter (the dispatcher) asks here.
  int64_t DueMs() { return NextDueMs(); }

  /// Called by the library for each request and each connection.
  int OnRequest(MHD_Connection* connection, const char* url, const char* method);
  void OnConnection(MHD_Connection* connection, bool started);
  /// False when a new client would be one too many.
  bool Admit() const;

 private:
  void CloseOverdue();

  const StatusBoard& board_;
  NowMs now_;
  MHD_Daemon* daemon_ = nullptr;
  int epollFd_ = -1;
  uint16_t port_ = 0;
  /// Where each open connection's request time runs from: when it came,
  /// then when it was last answered (a browser keeps its connection).
  std::map<MHD_Connection*, int64_t> requestFrom_;
};

}  // namespace korvane
