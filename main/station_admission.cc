// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/station_admission.h"

#include <algorithm>

namespace korvane {

std::string CallText(const StationCall& call) {
  return call.ssid == 0 ? call.base : call.base + "-" + std::to_string(call.ssid);
}

StationGate::Verdict StationAdmission::Admit(const StationCall& call, const std::string& origin) {
  const std::string callsign = CallText(call);
  const std::string keptOut = KeptOutBy(rules_, call);
  if (!keptOut.empty()) {
    Refused(Refusal::kDenied, callsign, origin, keptOut);
    return Verdict::kDenied;
  }
  if (rules_.maxPerCall > 0 && sessionsOf_) {
    const auto waiting = std::count(admitted_.begin(), admitted_.end(), call.base);
    if (sessionsOf_(call.base) + waiting >= rules_.maxPerCall) {
      Refused(Refusal::kBusy, callsign, origin,
              "max-per-call " + std::to_string(rules_.maxPerCall) + " reached for " + call.base);
      return Verdict::kBusy;
    }
    admitted_.push_back(call.base);
  }
  return Verdict::kServe;
}

StationRights RulesPolicy::RightsOf(const char* station) const {
  StationRights rights;
  StationCall call;
  // The link gave the callsign; one it could not have given may do nothing.
  if (!ParseStationCall(station, call)) return StationRights{false};
  rights.mayUpload = MayUpload(rules_, call);
  rights.maxUpload = rules_.maxUpload;
  return rights;
}

void StationAdmission::Refused(Refusal reason, std::string_view callsign, std::string_view origin,
                               std::string_view detail) {
  const std::string call(callsign), from(origin), why(detail);
  log_.StationRefused(RefusalEvent{reason, call.c_str(), from.c_str(), why.c_str()});
}

}  // namespace korvane
