// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <vector>

#include "platform/posix/station_report.h"

namespace korvane {

/// One slot of the console's table; an empty callsign is a free slot.
struct StationRow {
  std::string callsign;
  StationStatus status;
};

/// The whole table as terminal text, from the top left corner: a title, a
/// heading and one line per slot. Every text from a station is shown as
/// printable ASCII only.
std::string DrawStationTable(const std::vector<StationRow>& slots);

/// One row as it shows in the table, without the line end.
std::string StationTableLine(int number, const StationRow& slot);

}  // namespace korvane
