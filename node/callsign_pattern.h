// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "node/station_call.h"

namespace korvane {

/// Callsign patterns as node.cfg gives them, separated by blanks or commas,
/// letters in either case: G4ABC-7 matches that SSID only, G4ABC every SSID
/// of it; * stands for any run of characters and ? for one, in the call and
/// in the SSID (G4*, G4ABC-1?, *).
class CallsignPatterns {
 public:
  /// False with the reason for a pattern that can match no callsign (and
  /// for no pattern at all); the patterns are then as before.
  bool Parse(std::string_view text, std::string& why);
  bool Matches(const StationCall& call) const;
  bool Empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::string base;
    bool anySsid = true;
    std::string ssid;  // a glob over the SSID's decimal text
  };
  std::vector<Pattern> patterns_;
};

}  // namespace korvane
