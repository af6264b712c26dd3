// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "node/station_input.h"
#include "node/station_link.h"
#include "platform/posix/poll_source.h"

namespace korvane {

struct RelayLinkOptions {
  /// This process's end of the socket pair (SOCK_SEQPACKET) to the dispatcher.
  int fd = 0;
  StationCall call;
  /// Where the station came from, for the transfer log ("AGW radio port 0").
  std::string origin;
  /// The link's paclen: no message to the dispatcher is longer.
  size_t packetLength = 256;
  /// Station bytes held for the server before this process stops reading:
  /// the dispatcher then holds them.
  size_t receiveLimit = 65536;
};

/// One station whose link a station dispatcher keeps (the one connection to
/// an AGW TNC), relayed to this process over the wire of node/relay_wire.h.
/// It reports the station once the port admits stations, serves exactly
/// that one session and then no other. The dispatcher registers the
/// callsigns, so the TNC commands' applications are not its business.
class RelayLink : public StationLink {
 public:
  /// ended runs once, when the session is over: the server's D or the
  /// station gone.
  RelayLink(RelayLinkOptions options, std::function<void()> ended);
  ~RelayLink() override;
  RelayLink(const RelayLink&) = delete;
  RelayLink& operator=(const RelayLink&) = delete;

  bool Start(std::string& error) override;
  void Service() override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  /// At once while the station waits to be reported.
  int64_t DueMs() const override;
  void SetAdmission(Admission admission) override { admission_ = admission; }
  bool TakeArrival(StationCall& call) override;
  std::string StationOrigin() const override { return options_.origin; }
  bool StationConnected() const override { return phase_ == Phase::kStation; }
  size_t Read(uint8_t* data, size_t size) override;
  size_t PacketLength() const override { return options_.packetLength; }
  /// True only while the dispatcher has given room for one more packet.
  bool Writable() const override;
  /// Packets of at most PacketLength bytes, one message each; held while
  /// there is no room, not lost.
  void Write(const uint8_t* data, size_t size) override;
  /// The held packets go, then this end is shut: the dispatcher sends what
  /// it has and disconnects the station.
  void Disconnect() override;
  /// Sends what is held and shuts this end, then reads on until the
  /// dispatcher closes its end or timeoutMs have passed.
  void Finish(int timeoutMs) override;

  /// Room given and not used yet (tests).
  size_t Credits() const { return credits_; }

 private:
  enum class Phase { kWaiting, kStation, kEnded };

  void ReadIn();
  bool SendHeld();
  void ShutIfDone();
  void End();

  RelayLinkOptions options_;
  std::function<void()> ended_;
  Phase phase_ = Phase::kWaiting;
  Admission admission_ = Admission::kClosed;
  bool arrived_ = false;
  bool peerEnded_ = false;  // the dispatcher closed its end: the station is gone
  bool closing_ = false;    // the session is over: what is held goes without waiting for room
  bool shut_ = false;
  size_t credits_ = 0;
  StationInput input_{options_.receiveLimit, false};
  std::deque<std::string> held_;  // packets waiting for room
};

}  // namespace korvane
