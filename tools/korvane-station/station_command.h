// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::station {

/// One step of a station's run, as given on the command line.
struct StationCommand {
  enum class Kind { kCmd, kRaw, kWait, kPause, kGet, kPut, kBye, kDrop };
  Kind kind = Kind::kCmd;
  std::string text;   // kCmd: the line; kRaw: the decoded bytes
  std::string area;   // kGet, kPut
  std::string name;   // kGet: the server's name; kPut: the name on the server
  std::string local;  // kGet: the local name (may be empty); kPut: the local file
  int pauseMs = 0;    // kPause
  std::string spelled;  // as given, for messages
};

/// Parses one command word; on failure error tells why.
std::optional<StationCommand> ParseStationCommand(std::string_view word, std::string& error);

/// Parses them all; bye and drop may only come last.
std::optional<std::vector<StationCommand>> ParseStationCommands(const std::vector<std::string>& words,
                                                                std::string& error);

}  // namespace korvane::station
