#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tools/korvane-station/yapp_ending.h"
#include "tools/korvane-station/yapp_outcome.h"
#include "tools/korvane-station/yapp_packet.h"

namespace korvane::station {

/// The receiving side of one YAPP transfer, free of I/O: each packet from the
/// peer goes in, the bytes to answer come out, the data goes to the sink.
class YappReceiver {
 public:
  /// Takes the file's data in order; false when it could not be stored.
  using Sink = std::function<bool(std::string_view)>;

  explicit YappReceiver(Sink sink) : sink_(std::move(sink)) {}

  /// Handles one packet; appends the answer, if any, to reply.
  Outcome OnPacket(const Packet& packet, std::string& reply);
  /// Gives up from our side: the cancel to send; the transfer then waits for
  /// the peer's acknowledgement and fails.
  std::string Cancel(std::string why) { return ending_.Cancel(std::move(why)); }

  /// What went wrong, once the outcome is kFailed.
  const std::string& error() const { return ending_.error(); }
  const HeaderInfo& header() const { return header_; }
  uint64_t received() const { return received_; }
  bool gotHeader() const { return gotHeader_; }
  /// True while a cancel of ours waits for its acknowledgement.
  bool cancelling() const { return ending_.cancelling(); }

 private:
  enum class State { kWaitInit, kWaitHeader, kData, kWaitEot };

  Outcome OnData(const Packet& packet, std::string& reply);
  Outcome OnEndOfFile(std::string& reply);

  Sink sink_;
  YappEnding ending_{"the server refused the transfer"};
  State state_ = State::kWaitInit;
  HeaderInfo header_;
  bool gotHeader_ = false;
  uint64_t received_ = 0;
  std::string mismatch_;
};

}  // namespace korvane::station
