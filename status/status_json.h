// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

#include "status/status_board.h"

namespace korvane {

/// The snapshot as /status.json gives it (the schema is in korvane(8)).
/// Texts that are not UTF-8 get U+FFFD where their bytes fail.
std::string StatusJson(const StatusSnapshot& snapshot);

}  // namespace korvane
