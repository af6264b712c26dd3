// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/tcp_station_source.h"

namespace korvane {

// Makes the TCP listener a source of stations: the constructor turns the node's settings into link
// options and sets the gate before Start can listen, and Take repacks a connection the link hands
// over.
TcpStationSource::TcpStationSource(const NodeConfig& config, StationGate* gate)
    : dropLfAfterCr_(config.dropLfAfterCr) {
  TcpLinkOptions options;
  options.host = config.listenHost;
  options.port = config.listenPort;
  options.dropLfAfterCr = config.dropLfAfterCr;
  options.handOverStations = static_cast<size_t>(config.stations);
  options.addressRules = config.addressRules;
  link_ = std::make_unique<TcpLink>(options);
  link_->SetGate(gate);
}

bool TcpStationSource::Start(std::string& error) { return link_->Start(error); }

bool TcpStationSource::Take(StationHandOver& station) {
  HandedStation handed;
  // With no station waiting, the caller's station is left untouched.
  if (!link_->TakeHandOver(handed)) return false;
  // Clears whatever an earlier station left in the caller's object.
  station = StationHandOver{};
  station.fd = handed.fd;
  station.call = handed.call;
  station.link.call = handed.call;
  station.link.firstBytes = handed.firstBytes;
  station.link.dropFirstLf = handed.dropFirstLf;
  station.link.dropLfAfterCr = dropLfAfterCr_;
  station.link.afterCr = handed.afterCr;
  station.link.origin = handed.peer;
  return true;
}

}  // namespace korvane
