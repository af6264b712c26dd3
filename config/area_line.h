// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "config/server_config.h"

namespace korvane {

/// Takes one line of the area section of korvane.cfg:
///   letter,path,description,download flag,upload flag
/// A line that does not begin with a letter is ignored. Otherwise the
/// letter's area is reset and filled with as many fields as the line has,
/// so a later line for the same letter replaces an earlier one entirely.
void ReadAreaLine(const char* line, AreaTable& areas);

}  // namespace korvane
