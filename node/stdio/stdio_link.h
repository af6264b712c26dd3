// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "node/station_input.h"
#include "node/station_link.h"
#include "platform/posix/poll_source.h"

namespace korvane {

struct StdioLinkOptions {
  int inFd = 0;   // the station's bytes come from here
  int outFd = 1;  // and go here; the same descriptor for one socket
  StationCall call;
  /// Where the station came from, for the transfer log; empty when unknown.
  std::string origin;
  /// Station bytes that came before the link took over (typed ahead).
  std::string firstBytes;
  /// A LF as the very first byte still belongs to the callsign line's CR.
  bool dropFirstLf = false;
  /// Drop the LF after every CR from the station (LinBPQ's hand-over).
  bool dropLfAfterCr = false;
  /// The last byte before the link took over was a CR (dropLfAfterCr).
  bool afterCr = false;
  /// A station that takes no byte for this long, with bytes waiting for it,
  /// counts as lost.
  int64_t stallTimeoutMs = 300000;
  size_t packetLength = 256;
  size_t receiveLimit = 65536;
  size_t sendLimit = 16384;
  /// Packets written back to back gather up to this many bytes before they
  /// are sent; Push sends them at once. Below sendLimit.
  size_t sendBatch = 8192;
};

/// One station on a descriptor pair, already known by its callsign: standard
/// input and output under ax25d, inetd or a socket unit, or a connection a
/// station dispatcher has handed over. It reports the station once the port
/// admits stations, serves exactly that one session and then no other.
/// read(2) and write(2) only, so one socket and two pipes serve alike.
class StdioLink : public StationLink {
 public:
  /// ended runs once, when the session is over: the server's D or the
  /// station gone.
  StdioLink(StdioLinkOptions options, std::function<void()> ended, NowMs now = MonotonicMs);
  ~StdioLink() override;
  StdioLink(const StdioLink&) = delete;
  StdioLink& operator=(const StdioLink&) = delete;

  bool Start(std::string& error) override;
  void Service() override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  /// At once while the station waits to be reported; the stall limit while
  /// bytes wait for it.
  int64_t DueMs() const override;
  void SetAdmission(Admission admission) override { admission_ = admission; }
  bool TakeArrival(StationCall& call) override;
  std::string StationOrigin() const override { return options_.origin; }
  bool StationConnected() const override { return phase_ == Phase::kStation; }
  size_t Read(uint8_t* data, size_t size) override;
  size_t PacketLength() const override { return options_.packetLength; }
  bool Writable() const override { return out_.size() < options_.sendLimit; }
  void Write(const uint8_t* data, size_t size) override;
  void Push() override;
  void Disconnect() override;
  void Finish(int timeoutMs) override;

 private:
  enum class Phase { kWaiting, kStation, kEnded };

  void ReadIn();
  bool SendOut();
  void End();
  void CloseOut();

  StdioLinkOptions options_;
  std::function<void()> ended_;
  NowMs now_;
  Phase phase_ = Phase::kWaiting;
  Admission admission_ = Admission::kClosed;
  bool arrived_ = false;
  bool inEnded_ = false;
  bool outClosed_ = false;
  StationInput input_{options_.receiveLimit, options_.dropLfAfterCr};
  std::string out_;
  int64_t lastProgressMs_ = 0;
};

}  // namespace korvane
