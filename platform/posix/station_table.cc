// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/station_table.h"

#include <cinttypes>
#include <cstdio>

namespace korvane {

namespace {
// Renders the console's table as text: DrawStationTable clears the terminal, writes title and
// heading, and adds a StationTableLine for each slot, numbered from 1. Nothing is kept between
// calls, so each one gives the full table.
constexpr int kLineWidth = 79;
constexpr char kClearAndHome[] = "\x1b[H\x1b[2J";
// The field widths in StationTableLine follow this heading: the callsign starts in column 5, the
// file in column 16. Change them together.
constexpr char kHeading[] = " #  Callsign   File/command     Dir  State            Bytes    %";
}  // namespace

std::string StationTableLine(int number, const StationRow& slot) {
  char line[256];
  if (slot.callsign.empty()) {
    std::snprintf(line, sizeof line, "%2d  -", number);
    return line;
  }
  const std::string call = PrintableText(slot.callsign);
  const StationStatus& status = slot.status;
  if (!status.InTransfer()) {
    std::snprintf(line, sizeof line, "%2d  %-9.9s  %.64s", number, call.c_str(),
                  PrintableText(status.activity).c_str());
  } else {
    char percent[8] = "";
    if (status.size > 0) {
      // 512 of 2048 bytes gives 25; a count past the announced size stays at 100. With size 0 or
      // -1 the column is left empty, which also avoids dividing by zero.
      const int64_t share = status.bytes >= status.size ? 100 : status.bytes * 100 / status.size;
      std::snprintf(percent, sizeof percent, "%3d", static_cast<int>(share));
    }
    std::snprintf(line, sizeof line, "%2d  %-9.9s  %-15.15s  %-4.4s %-10.10s %12" PRId64 "  %s", number,
                  call.c_str(), PrintableText(status.file).c_str(), status.direction.c_str(),
                  PrintableText(status.state).c_str(), status.bytes, percent);
  }
  std::string text = line;
  // A dialogue line fills at most 2+2+9+2+64 = 79 columns; a slot number of three digits would
  // make it 80.
  if (text.size() > kLineWidth) text.resize(kLineWidth);
  return text;
}

std::string DrawStationTable(const std::vector<StationRow>& slots) {
  std::string text = kClearAndHome;
  text += " Korvane, " + std::to_string(slots.size()) + " stations.  ESC cancels every transfer;"
          " Alt-X ends when idle\r\n\r\n";
  text += kHeading;
  text += "\r\n";
  for (size_t i = 0; i < slots.size(); ++i) text += StationTableLine(static_cast<int>(i + 1), slots[i]) + "\r\n";
  return text;
}

}  // namespace korvane
