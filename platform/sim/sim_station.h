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
class SimStation : public NodeHost {
 public:
  explicit SimStation(SimClock& clock) : clock_(clock) {}

  // Driving API.
  /// The station connects at a virtual time (callsign, optional -SSID).
  void Connect(const std::string& callsign, uint64_t atMs = 0);
  /// The station sends bytes, all of them due at atMs.
  void Deliver(const std::string& bytes, uint64_t atMs = 0);
  /// The station drops the link at atMs; undelivered bytes are lost.
  void Drop(uint64_t atMs);
  /// Every byte the server sent in data mode.
  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  /// TNC command lines, each with its CR.
  const std::vector<std::string>& Commands() const { return commands_; }
  /// The next status readings give these take bits (0010h/2000h) instead of both.
  void ScriptTakeBits(const std::vector<uint16_t>& bits);
  /// Text the node answers to each command line (put into the receive buffer).
  void SetCommandAnswer(const std::string& answer) { commandAnswer_ = answer; }
  /// Bytes delivered but not yet taken by the server.
  size_t Unread() const;
  bool Connected();
  bool InCommandMode() const { return commandMode_; }

  /// How the node answers the presence check.
  uint16_t presence = kNodePresent;
  /// Calls per function, for checks such as "nothing was sent to the node".
  int presenceCalls = 0, setUpCalls = 0, statusCalls = 0, receiveCalls = 0,
      sendCalls = 0, commandModeCalls = 0, queryCalls = 0, byeCalls = 0;
  uint16_t setUpUnit = 0xFFFF;
  uint8_t setUpParameters = 0;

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
  void Update();
  bool ByteDue() const;

  SimClock& clock_;
  std::string callsign_;
  int ssid_ = 0;
  uint64_t connectAt_ = UINT64_MAX;
  uint64_t dropAt_ = UINT64_MAX;
  bool connected_ = false;
  std::deque<Timed> incoming_;
  std::string sent_;
  std::vector<std::string> commands_;
  std::string commandLine_;
  std::string commandAnswer_;
  std::deque<uint16_t> takeBits_;
  bool commandMode_ = true;
};

}  // namespace korvane::sim
