// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <memory>
#include <string>

#include "node/node_config.h"
#include "node/station_link.h"
#include "platform/posix/poll_source.h"

namespace korvane {

/// Builds the link that the settings name; null with the reason when they
/// name none that can be built.
std::unique_ptr<StationLink> MakeStationLink(const NodeConfig& config, NowMs now, std::string& error);

/// Reads node.cfg from the program directory (ending in '/') and builds its link.
std::unique_ptr<StationLink> OpenStationLink(const std::string& programDirectory, NowMs now,
                                             std::string& error);

}  // namespace korvane
