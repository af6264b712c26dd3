// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

namespace korvane {

/// korvane --check: reads node.cfg and korvane.cfg of the program directory
/// (ending in '/') as a start would, says each fault on standard error as a
/// start says it, and one line at the end; nothing is served, opened for
/// writing or created. Gives the exit code: 0 without a fault, 1 with one.
int CheckConfiguration(const std::string& programDirectory);

}  // namespace korvane
