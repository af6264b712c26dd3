// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <vector>

#include "status/status_board.h"

namespace korvane {

/// The bytes moved per hour, kept in a small text file of the state
/// directory so that the page's chart of the last day survives a restart:
/// a line an hour, "START DOWN UP" (UTC seconds, bytes), oldest first.

/// The hours the file holds. A missing file is no fault (nothing kept yet);
/// false with the reason when it cannot be read. Lines that do not read as
/// an hour are passed over.
bool ReadHoursFile(const std::string& path, std::vector<HourBytes>& hours, std::string& why);

/// Writes the hours anew, through a file beside it renamed over it, so that
/// a crash leaves the old hours or the new, never half of them.
bool WriteHoursFile(const std::string& path, const std::vector<HourBytes>& hours, std::string& why);

}  // namespace korvane
