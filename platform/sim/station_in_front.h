// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "platform/node_host.h"
#include "platform/sim/sim_station.h"

namespace korvane::sim {

/// A node for tests that stands between the server and the simulated
/// station: every call goes on to the station; a test node overrides only
/// the calls it watches or answers.
class StationInFront : public NodeHost {
 public:
  explicit StationInFront(SimStation& station) : station_(station) {}

  uint16_t Presence(uint16_t unit) override { return station_.Presence(unit); }
  void SetUp(uint16_t unit, uint8_t parameters) override { station_.SetUp(unit, parameters); }
  uint16_t Status(uint16_t unit) override { return station_.Status(unit); }
  uint16_t Receive(uint16_t unit) override { return station_.Receive(unit); }
  void Send(uint16_t unit, uint8_t byte) override { station_.Send(unit, byte); }
  void CommandMode(uint16_t unit) override { station_.CommandMode(unit); }
  ConnectionInfo QueryConnection(uint16_t unit) override { return station_.QueryConnection(unit); }
  void RequestBye(uint16_t unit) override { station_.RequestBye(unit); }

 protected:
  SimStation& station_;
};

}  // namespace korvane::sim
