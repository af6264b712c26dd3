// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For tests: a YAPP station on the simulated node that drops its link after
// a given number of bytes of its transfer, and a second station that calls
// as soon as the server has let the first one go.
#include <cstdint>
#include <string>

#include "platform/sim/sim_keyboard.h"
#include "tests/support/yapp_test_peer.h"

namespace korvane {

class DroppingStation : public YappTestPeer {
 public:
  static constexpr uint64_t kNever = UINT64_MAX;

  DroppingStation(sim::SimStation& station, sim::SimClock& clock, sim::SimKeyboard& keyboard)
      : YappTestPeer(station, clock), clock_(clock), keyboard_(keyboard) {}

  // Driving API.
  /// Bytes of the transfer, both ways, from its Send-Init to the ACK 04,
  /// after which the link drops; 0 drops it as the command line ends.
  /// The data must hold no ACK 04.
  uint64_t dropAfter = kNever;
  /// Calls once the first station has been disconnected; when its session
  /// ends, Alt-X is pressed, so that the server ends.
  std::string nextCallsign = "G8XYZ";

  // What happened.
  /// Bytes of the transfer counted; without a drop, the whole transfer.
  uint64_t counted = 0;
  bool dropped = false;
  uint64_t droppedAtMs = 0;
  /// Bytes the server sent in data mode after the drop, and how many of
  /// them began a packet of their own.
  int sentAfterDrop = 0;
  int packetsAfterDrop = 0;
  /// When the server disconnected the first station, and when it first
  /// reported the next one to the server.
  uint64_t firstDisconnectAtMs = kNever;
  uint64_t nextServedAtMs = kNever;

  uint16_t Receive(uint16_t unit) override;
  void Send(uint16_t unit, uint8_t byte) override;
  ConnectionInfo QueryConnection(uint16_t unit) override;
  void RequestBye(uint16_t unit) override;

 private:
  struct Direction {
    uint8_t last = 0;
  };
  void Passed(uint8_t byte, Direction& direction);
  void DropIfDue();
  /// Follows the server's packets so that one begun after the drop shows.
  void Frame(uint8_t byte);

  sim::SimClock& clock_;
  sim::SimKeyboard& keyboard_;
  bool armed_ = false;    // the command line has ended
  bool started_ = false;  // the Send-Init has begun
  bool finished_ = false;  // the ACK 04 has passed
  Direction fromServer_, fromStation_;
  uint64_t packetLeft_ = 0;
  bool lengthNext_ = false;
  uint8_t lead_ = 0;
};

}  // namespace korvane
