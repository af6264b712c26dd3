// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/node_host.h"
#include "platform/sim/sim_clock.h"

namespace korvane::sim {

/// A node with one host port and a scripted station on it. Records every byte
/// the server sent in data mode and every TNC command line (with its CR).
/// Unit 0 is the port; other units take every byte and never report a station.
///
/// Looks take no time, as on the real platform; the clock watches the
/// station, so an idle wait ends at its next byte, connect or drop.
class SimStation : public NodeHost {
 public:
  explicit SimStation(SimClock& clock);
  ~SimStation() override;
  SimStation(const SimStation&) = delete;
  SimStation& operator=(const SimStation&) = delete;

  // Driving API.
  /// The station connects at a virtual time (callsign, optional -SSID). The
  /// port goes to data mode then. Connects and drops may be scripted ahead,
  /// several sessions one after the other.
  void Connect(const std::string& callsign, uint64_t atMs = 0);
  /// The station sends bytes, all of them due at atMs. Bytes wait until a
  /// station is connected.
  void Deliver(const std::string& bytes, uint64_t atMs = 0);
  /// The station drops the link at atMs; bytes due by then and not taken are lost.
  void Drop(uint64_t atMs);
  /// Every byte the server sent in data mode.
  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  /// TNC command lines, each with its CR.
  const std::vector<std::string>& Commands() const { return commands_; }
  /// The next status readings give these take bits (0010h/2000h) instead of both.
  void ScriptTakeBits(const std::vector<uint16_t>& bits);
  /// The next connection queries answer these instead of the station's state.
  void ScriptQueries(const std::vector<ConnectionInfo>& answers);
  /// Text the node answers to each command line (put into the receive buffer).
  void SetCommandAnswer(const std::string& answer) { commandAnswer_ = answer; }
  /// Bytes delivered (or answered) but not yet taken by the server.
  size_t Unread() const;
  bool Connected();
  bool InCommandMode() const { return commandMode_; }

  /// The SI value of a connection, and the address the node gives for a callsign.
  static constexpr uint16_t kConnectionSi = 0x1234;
  static ConnectionInfo AddressOf(const std::string& callsign);

  /// How the node answers the presence check.
  uint16_t presence = kNodePresent;
  /// Calls per function, for checks such as "nothing was sent to the node".
  int presenceCalls = 0, setUpCalls = 0, statusCalls = 0, receiveCalls = 0,
      sendCalls = 0, commandModeCalls = 0, queryCalls = 0, byeCalls = 0;
  uint16_t setUpUnit = 0xFFFF;
  uint8_t setUpParameters = 0;
  uint16_t byeUnit = 0xFFFF;
  /// The unit of the latest call of any function.
  uint16_t lastUnit = 0xFFFF;

  uint16_t Presence(uint16_t unit) override;
  void SetUp(uint16_t unit, uint8_t parameters) override;
  uint16_t Status(uint16_t unit) override;
  uint16_t Receive(uint16_t unit) override;
  void Send(uint16_t unit, uint8_t byte) override;
  void CommandMode(uint16_t unit) override;
  ConnectionInfo QueryConnection(uint16_t unit) override;
  void RequestBye(uint16_t unit) override;

 private:
  struct Timed {
    uint64_t atMs;
    uint8_t byte;
  };
  struct Event {
    uint64_t atMs;
    bool connect;
    std::string callsign;
  };
  void Update();
  void Disconnect(uint64_t atMs);
  void RunCommand(const std::string& line);
  bool ByteDue() const;
  uint64_t NextEventMs() const;

  SimClock& clock_;
  std::string callsign_;
  bool connected_ = false;
  std::vector<Event> events_;
  std::deque<Timed> incoming_;
  std::deque<uint8_t> answers_;
  std::string sent_;
  std::vector<std::string> commands_;
  std::string commandLine_;
  std::string commandAnswer_;
  std::deque<uint16_t> takeBits_;
  std::deque<ConnectionInfo> queries_;
  bool commandMode_ = true;
};

}  // namespace korvane::sim
