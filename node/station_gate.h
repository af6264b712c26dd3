// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <string_view>

#include "node/station_call.h"
#include "platform/refusal.h"

namespace korvane {

/// What a link asks once a station's callsign is known, and tells of each
/// station or connection it turns away by a rule; the program's rules and
/// log stand behind it. Without one every station is served.
class StationGate {
 public:
  enum class Verdict {
    kServe,
    kDenied,  // it gets kDeniedText and is disconnected
    kBusy,    // it gets the link's busy text
  };
  virtual ~StationGate() = default;
  /// The gate logs its own refusals.
  virtual Verdict Admit(const StationCall& call, const std::string& origin) = 0;
  /// A refusal the link made itself (an address rule, busy).
  virtual void Refused(Refusal reason, std::string_view callsign, std::string_view origin,
                       std::string_view detail) = 0;
};

}  // namespace korvane
