// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <vector>

#include "main/station_source.h"
#include "node/agw/agw_link.h"
#include "node/relay/agw_station_relay.h"
#include "node/node_config.h"

namespace korvane {

/// Stations from the one connection to an AGW TNC: the link stays here and
/// each admitted station's bytes are relayed to its process. The stations'
/// processes have no TNC to register with, so the callsigns of applMask are
/// registered here, for as long as the dispatcher runs.
class AgwStationSource : public StationSource {
 public:
  /// gate: asked about each station once its callsign is known.
  AgwStationSource(const NodeConfig& config, uint32_t applMask, StationGate* gate);

  bool Start(std::string& error) override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  int64_t DueMs() const override { return link_.DueMs(); }
  void Service() override;
  void SetAdmission(Admission admission) override { link_.SetAdmission(admission); }
  bool Take(StationHandOver& station) override;
  void SetStationsServed(size_t count) override;
  std::string WaitingFor() const override { return link_.WaitingFor(); }
  bool Busy() const override { return relay_.Count() > 0; }
  bool LinkUp() const override { return link_.Online(); }
  /// What the stations' processes sent still goes, then the link finishes
  /// (each station drained and disconnected, the callsigns withdrawn last).
  void Finish(int timeoutMs) override;

 private:
  uint32_t applMask_;
  AgwLink link_;
  AgwStationRelay relay_{link_};
  std::vector<uint32_t> relayed_;  // every station ever relayed
};

}  // namespace korvane
