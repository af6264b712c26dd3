// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "node/station_call.h"

namespace korvane {

/// How the AGW link reaches its TNC and what it registers there (node.cfg).
struct AgwSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 8000;
  /// The Port byte of every frame: the TNC's radio channel, 0 the first.
  uint8_t radioPort = 0;
  /// The callsign registered for each bit of the APPL mask: [0] for $01 ... [7] for $80.
  std::optional<StationCall> appl[8];
  /// Bytes per data frame.
  int paclen = 128;
  /// The TNC's window: frames it sends before it waits for an acknowledgement.
  int maxframe = 4;
  /// Frames the TNC may hold beyond its window (node.cfg `ahead`), so that
  /// when an acknowledgement comes it already has the next window; unset:
  /// maxframe. The port stops taking bytes at maxframe + ahead.
  std::optional<int> ahead;
  /// The channel's bit rate, for the air time of a frame.
  int baud = 1200;

  int Ahead() const { return ahead ? *ahead : maxframe; }
  /// Frames the TNC may hold not yet acknowledged.
  int FramesHeld() const { return maxframe + Ahead(); }
};

constexpr int kAgwMaxPaclen = 256;
constexpr int kAgwMaxMaxframe = 127;
constexpr int kAgwMaxAhead = 127;
constexpr int kAgwMinBaud = 50;
constexpr int kAgwMaxBaud = 1000000;

/// Takes one node.cfg key of the AGW link (all but `agw = HOST:PORT`, which
/// node.cfg reads as an address). True when the key belongs to the
/// link (known is set then); false with error set when its value is bad, or
/// with known cleared when the key is not one of the link's.
bool ApplyAgwSetting(AgwSettings& settings, std::string_view key, std::string_view value,
                     bool& known, std::string& error);

/// Checks the settings as a whole once every line is read; false with error
/// when the link could never serve a station.
bool CheckAgwSettings(const AgwSettings& settings, std::string& error);

}  // namespace korvane
