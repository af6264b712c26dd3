// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "config/server_config.h"
#include "node/node_config.h"

namespace korvane {

/// What a reload reads: node.cfg and korvane.cfg together.
struct Configuration {
  NodeConfig node;
  ServerConfig server;
};

using SayLine = std::function<void(std::string_view line)>;

/// Reads node.cfg and korvane.cfg of the program directory (ending in '/')
/// for a reload. A fault in either is said (file and line) and gives false:
/// the whole running configuration then stays. The YAPP settings of the
/// server part come from node.cfg.
bool ReadForReload(const std::string& programDirectory, Configuration& fresh, const SayLine& say);

/// The keys that need the link opened anew keep their running values in
/// fresh; each one changed is said to take effect at the next start.
void KeepLinkKeys(const Configuration& running, Configuration& fresh, const SayLine& say);

/// The YAPP settings of node.cfg as the server takes them.
YappSettings YappOf(const NodeConfig& config);

}  // namespace korvane
