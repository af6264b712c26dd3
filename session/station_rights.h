// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string_view>

namespace korvane {

/// The reasons an upload past a station's bounds is refused or cancelled
/// with, as the area's room is with "Out Of Disc Space".
constexpr std::string_view kTooLargeReason = "File too large";

/// What the sysop's rules let one station do, decided as its session starts.
struct StationRights {
  bool mayUpload = true;
  /// The most bytes one upload may bring; -1: no bound.
  int64_t maxUpload = -1;
};

/// Where a session learns a station's rights; the program's rules stand
/// behind it. Without one a station may do all a session offers.
class StationPolicy {
 public:
  virtual ~StationPolicy() = default;
  /// station: the callsign with its SSID, as the session has it.
  virtual StationRights RightsOf(const char* station) const = 0;
};

}  // namespace korvane
