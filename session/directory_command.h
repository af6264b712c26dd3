// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "link/link.h"
#include "config/server_config.h"
#include "platform/files.h"

namespace korvane {

/// Lines of area.inf are sent in pieces of this size; a longer line goes
/// out whole, its CR after its end.
constexpr int kAreaInfoLineMax = 80;

/// The table of the active areas: letter, download and upload permission,
/// description.
void ListAreas(Link& link, const AreaTable& areas);

/// The W command, given what follows its letter. Without an area the area
/// table; with one, that area's row, its area.inf and its files matching the
/// pattern, four to a line, and a summary with the free space.
void DirectoryCommand(Link& link, Files& files, const AreaTable& areas, const char* argument);

}  // namespace korvane
