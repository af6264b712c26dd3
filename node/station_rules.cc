// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/station_rules.h"

namespace korvane {

// Checks a callsign against pattern lists, deny before allow; the allow and upload lists restrict
// only once they are non-empty, so empty rules admit everyone.
std::string KeptOutBy(const StationRules& rules, const StationCall& call) {
  if (rules.deny.Matches(call)) return "on the deny list";
  if (!rules.allow.Empty() && !rules.allow.Matches(call)) return "not on the allow list";
  return std::string();
}

bool MayUpload(const StationRules& rules, const StationCall& call) {
  return rules.uploadAllow.Empty() || rules.uploadAllow.Matches(call);
}

}  // namespace korvane
