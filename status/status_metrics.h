// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

#include "status/status_board.h"

namespace korvane {

/// The snapshot in the Prometheus text exposition format, for /metrics.
std::string StatusMetrics(const StatusSnapshot& snapshot);

}  // namespace korvane
