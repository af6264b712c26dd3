// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// What the sysop's rules let one station do, decided as its session starts.
struct StationRights {
  bool mayUpload = true;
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
