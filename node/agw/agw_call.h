// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

#include "node/station_call.h"

namespace korvane {

/// The text AGW servers use for a callsign: "CALL" for SSID 0 (never
/// "CALL-0"), else "CALL-n". Dire Wolf compares these texts, so this one
/// form is written everywhere.
std::string AgwCallText(const StationCall& call);

}  // namespace korvane
