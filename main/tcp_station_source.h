// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <memory>

#include "main/station_source.h"
#include "node/node_config.h"
#include "node/tcp/tcp_link.h"

namespace korvane {

/// Stations from the TCP listener: each admitted station's connection
/// itself goes to its process.
class TcpStationSource : public StationSource {
 public:
  /// gate: asked about each station once its callsign is known.
  TcpStationSource(const NodeConfig& config, StationGate* gate);

  bool Start(std::string& error) override;
  void AddPollFds(std::vector<pollfd>& fds) override { link_->AddPollFds(fds); }
  int64_t DueMs() const override { return link_->DueMs(); }
  void Service() override { link_->Service(); }
  void SetAdmission(Admission admission) override { link_->SetAdmission(admission); }
  bool Take(StationHandOver& station) override;
  void SetAddressRules(const AddressRules& rules) override { link_->SetAddressRules(rules); }
  void SetStationsServed(size_t count) override { link_->SetStationsServed(count); }
  void Finish(int timeoutMs) override { link_->Finish(timeoutMs); }

 private:
  // Kept because Take copies it into every hand-over.
  bool dropLfAfterCr_;
  std::unique_ptr<TcpLink> link_;
};

}  // namespace korvane
