// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "config/server_config.h"
#include "node/node_config.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/station_status_screen.h"
#include "platform/screen.h"
#include "platform/transfer_log.h"
#include "status/status_board.h"
#include "status/status_feed.h"
#include "status/status_http_server.h"

namespace korvane {

/// The status page of the process that holds the station link, when
/// node.cfg has `http`: the board, the areas and the link it shows (read
/// afresh at each look), and the HTTP server. The caller feeds the board
/// and waits on the server's descriptor in its own loop.
class StatusService {
 public:
  /// slots: the stations served at once; linkUp tells whether the link
  /// listens or has its TNC.
  StatusService(const std::string& programDirectory, const NodeConfig& config, size_t slots,
                std::function<bool()> linkUp);

  /// Listens on node.cfg's http address; false with the reason.
  bool Start(std::string& error);

  StatusBoard& Board() { return board_; }
  StatusHttpServer& Http() { return http_; }

 private:
  std::vector<AreaFacts> Areas();
  LinkFacts Link() const;
  void RestoreHours();
  void KeepHours();

  NodeConfig config_;
  ServerConfig server_;
  PosixFiles files_;
  std::function<bool()> linkUp_;
  StatusBoard board_;
  StatusHttpServer http_;
  std::string hoursPath_;
  bool hoursFault_ = false;  // told once, until the file works again
};

/// How the one process that serves its own station feeds slot 1 of the
/// board: a reader of the screen's grid beside the console (it reports
/// what the station is doing, as a dispatcher's station process does) and
/// the transfer log's events.
class SessionStatusFeed {
 public:
  /// origin: where the station now connected came from.
  SessionStatusFeed(StatusBoard& board, Screen& console, TransferLog& log, std::function<std::string()> origin);

  /// The screen and the log for the server to use instead of console and log.
  Screen& ScreenToUse() { return both_; }
  TransferLog& LogToUse() { return fed_; }
  /// Reports the grid before each wait: a source for the process's waiter.
  PollSource& Reader() { return reader_; }

 private:
  StationStatusScreen reader_;
  TwoScreens both_;
  FeedingTransferLog fed_;
};

}  // namespace korvane
