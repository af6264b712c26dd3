// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace korvane {

constexpr int kCommandLineMax = 80;
/// Five minutes of the 18.2 Hz tick clock.
constexpr uint32_t kInactivityTicks = 5460;

/// Reads one command line of at most kCommandLineMax characters into line
/// (kCommandLineMax + 1 bytes) from the station, or from the local keyboard
/// when the port has nothing. 0 when the line is complete (a CR, or the 80th
/// character); 1 when the session must end: more than kInactivityTicks
/// without a character, or the station gone (linkLost is then set).
int ReadUserLine(Link& link, Clock& clock, Screen& screen, int16_t port, char* line);

}  // namespace korvane
