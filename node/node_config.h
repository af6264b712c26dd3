// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "node/agw/agw_settings.h"
#include "node/station_rules.h"
#include "node/tcp/address_rules.h"

namespace korvane {

constexpr int kMaxStations = 16;

/// The node substitute's settings, from node.cfg in the program directory.
struct NodeConfig {
  /// Which link carries the stations: "tcp" or "agw".
  std::string link = "tcp";
  /// TCP link: the address and port to listen on.
  std::string listenHost = "127.0.0.1";
  uint16_t listenPort = 63000;
  /// TCP link: drop the LF after every CR from the station, as LinBPQ adds
  /// one when it hands a user over by TCP (`lf-after-cr = drop`).
  bool dropLfAfterCr = false;
  /// Stations served at once; with more than one, each in a process of its own.
  int stations = 1;
  /// AGW link: the TNC, its radio port and the callsigns to register.
  AgwSettings agw;
  /// YAPP as stations speak it today: checksums, resume and the file's
  /// date (`yapp = extended`); plain YAPP, byte for byte as ever, otherwise.
  bool yappExtended = false;
  /// Extended YAPP: hours the data of a broken upload are kept for resume.
  int32_t keepPartialHours = 24;
  /// The pause after a transfer before "Transfer OK" (`final-pause = SECONDS`).
  uint32_t finalPauseMs = 5000;
  /// Off a terminal, the whole console comes out too, each station's lines
  /// tagged with its callsign (`journal = full`); by default (`quiet`) only
  /// the log's lines and the server's own messages.
  bool journalFull = false;
  /// A file the transfer log is also appended to (`log = PATH`); empty: none.
  /// A relative path is taken from the program directory.
  std::string logPath;
  /// The status page's address (`http = ADDRESS:PORT`); port 0: no page.
  std::string httpHost;
  uint16_t httpPort = 0;

  bool HttpEnabled() const { return httpPort != 0; }
  /// Who is served and who may upload (deny, allow, upload-allow,
  /// max-per-call).
  StationRules rules;
  /// TCP link: which addresses may connect, how often (allow-from,
  /// connect-limit).
  AddressRules addressRules;
  /// Where the server keeps its state (the upload quota's counts);
  /// empty: the program directory. A relative path is taken from there.
  std::string stateDir;
};

/// Reads node.cfg text: `key = value` lines, blanks around both ignored,
/// `#` starting a comment, CR LF or LF line ends. Keys are case-insensitive.
/// False with a message naming the line for anything malformed: no `=`, an
/// unknown key, a bad value, a key given twice.
bool ParseNodeConfig(std::string_view text, NodeConfig& config, std::string& error);

/// Reads the file; a missing file gives the defaults. False with a message
/// when it cannot be read or is malformed.
bool LoadNodeConfig(const std::string& path, NodeConfig& config, std::string& error);

/// The transfer log's file, a relative one taken from the program directory
/// (ending in '/'); empty when there is none.
std::string LogFilePath(const NodeConfig& config, const std::string& programDirectory);

/// A file of the state directory (state-dir, a relative one taken from the
/// program directory; the program directory itself without it).
std::string StateFilePath(const NodeConfig& config, const std::string& programDirectory, const std::string& name);
/// The upload quota's state file in the state directory.
std::string QuotaStatePath(const NodeConfig& config, const std::string& programDirectory);
/// The status page's bytes per hour in the state directory.
std::string HoursStatePath(const NodeConfig& config, const std::string& programDirectory);

/// Splits "HOST:PORT" ("[v6]:PORT" for IPv6, "*" for every address).
bool ParseListenAddress(std::string_view text, std::string& host, uint16_t& port);

}  // namespace korvane
