// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/server_config.h"
#include "node/relay/relay_link.h"
#include "node/station_rules.h"
#include "node/stdio/stdio_link.h"
#include "platform/posix/console_screen.h"
#include "platform/posix/held_directories.h"

namespace korvane {

/// How one process serves one station: under ax25d, inetd or a socket unit
/// (--stdio), and as a station dispatcher's child.
struct OneStationRun {
  std::string programPath;
  /// The area directories a dispatcher held, open in this process.
  std::vector<HeldDirectories::Held> areas;
  YappSettings yapp;
  /// node.cfg's rules for what the station may do.
  StationRules rules;
  /// The upload quota's state file.
  std::string quotaStatePath;
  StdioLinkOptions link;
  /// The station's link is a dispatcher's (AGW), relayed: relay, not link,
  /// says where it is.
  bool relayed = false;
  RelayLinkOptions relay;
  /// The stop signals were held back for this run (a dispatcher's process
  /// for one station): they are let through once caught here.
  bool signalsHeld = false;
  /// SIGHUP ends the session, as a hang-up (--stdio); false: it is ignored,
  /// and a dispatcher's reload leaves the session as it started.
  bool hangUpStops = true;
  /// The configuration the dispatcher read; null: korvane.cfg is read here.
  const ServerConfig* given = nullptr;
  /// The keyboard: ESC from a dispatcher; -1 for none.
  int keyFd = -1;
  /// Where the screen's plain lines go; none: they are dropped.
  ConsoleOutput screenOut;
  /// Where the screen's status goes, for a dispatcher's table; none: nowhere.
  ConsoleOutput statusOut;
  /// Where the transfer log's lines go, one at a time without their line
  /// end; none: nowhere. logPath: the file they are appended to as well.
  std::function<void(std::string_view)> logOut;
  std::string logPath;
  /// Where the transfer log's lines and the transfers' ends go as reports,
  /// for a dispatcher's status page; none: nowhere.
  ConsoleOutput eventOut;
};

/// Serves the one station through the whole server, from registration to
/// withdrawal; the exit code (0 after the session).
int ServeOneStation(const OneStationRun& run);

}  // namespace korvane
