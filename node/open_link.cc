// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/open_link.h"

#include "node/agw/agw_link.h"
#include "node/tcp/tcp_link.h"

namespace korvane {

// Turns settings into a StationLink that is built but not started; NodeSubstitute starts it in its
// presence check. OpenStationLink loads the settings first and passes them here, and either step
// can return null with the reason in error.
std::unique_ptr<StationLink> MakeStationLink(const NodeConfig& config, NowMs now, std::string& error) {
  if (config.link == "tcp") {
    TcpLinkOptions options;
    options.host = config.listenHost;
    options.port = config.listenPort;
    options.dropLfAfterCr = config.dropLfAfterCr;
    options.addressRules = config.addressRules;
    return std::make_unique<TcpLink>(options, std::move(now));
  }
  if (config.link == "agw") return std::make_unique<AgwLink>(config.agw, std::move(now));
  error = "no link '" + config.link + "'";
  return nullptr;
}

std::unique_ptr<StationLink> OpenStationLink(const std::string& programDirectory, NowMs now,
                                             std::string& error) {
  NodeConfig config;
  // A missing node.cfg is no failure: the defaults then give a tcp link.
  if (!LoadNodeConfig(programDirectory + "node.cfg", config, error)) return nullptr;
  return MakeStationLink(config, std::move(now), error);
}

}  // namespace korvane
