// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

#include "node/node_config.h"

namespace korvane {

/// Serves up to config.stations stations at once: this process keeps the
/// link (the TCP listener, or the one connection to an AGW TNC) and gives
/// each admitted station a process of its own, which serves it as --stdio
/// would: on the station's own connection, or with its frames relayed. The console shows a table of the
/// slots (on a terminal) or the stations' lines tagged with their callsigns.
/// ESC cancels every transfer, Alt-X ends the program while no station is
/// served, SIGINT and SIGTERM end every session first, SIGHUP reloads. The exit
/// code: 0, or 1 when the link cannot start.
int RunStationDispatcher(const std::string& programPath, const NodeConfig& config);

}  // namespace korvane
