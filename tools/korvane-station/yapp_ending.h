// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tools/korvane-station/yapp_outcome.h"
#include "tools/korvane-station/yapp_packet.h"

namespace korvane::station {

/// How a transfer ends, the same for the receiving and the sending side: a
/// failure and its text, a cancel of ours and the wait for its acknowledgement,
/// and the packets from the server that mean the same in every state. Each
/// side keeps only its own steps and asks this first.
class YappEnding {
 public:
  /// refusal: the text for a NAK from the server, which names what it refused.
  explicit YappEnding(std::string refusal) : refusal_(std::move(refusal)) {}

  /// Handles what the side's own state has no say in (our cancel in flight,
  /// the end already reached, CAN, NAK, DLE); nothing when the side decides.
  std::optional<Outcome> OnPacket(const Packet& packet, std::string& reply);
  /// Ends the transfer with an error.
  Outcome Fail(std::string why);
  /// Ends the transfer well.
  Outcome Finish();
  /// Gives up from our side: the cancel to send; the transfer then waits for
  /// the peer's acknowledgement and fails. reason goes with the cancel.
  std::string Cancel(std::string why, std::string_view reason = {});
  /// Cancels over a packet that has no place where the transfer stands.
  Outcome Unexpected(const Packet& packet, std::string& reply);

  /// True while neither a cancel of ours nor the end has come.
  bool running() const { return phase_ == Phase::kRunning; }
  /// True while a cancel of ours waits for its acknowledgement.
  bool cancelling() const { return phase_ == Phase::kWaitCancelAck; }
  const std::string& error() const { return error_; }

 private:
  enum class Phase { kRunning, kWaitCancelAck, kOver };

  Outcome OnCancelAck(const Packet& packet, std::string& reply);

  std::string refusal_;
  Phase phase_ = Phase::kRunning;
  std::string error_;
};

}  // namespace korvane::station
