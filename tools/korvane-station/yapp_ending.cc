// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_ending.h"

namespace korvane::station {

namespace {

// Keeps the ending of a transfer as a phase that moves from running, perhaps through waiting for a
// cancel's acknowledgement, to over. OnPacket tests the phase before the packet, and an empty
// result hands the packet back to the caller. Replies are appended to the caller's string, not
// sent here.
std::string Reason(const Packet& packet) {
  return packet.payload.empty() ? std::string() : ": " + packet.payload;
}

}  // namespace

Outcome YappEnding::Fail(std::string why) {
  phase_ = Phase::kOver;
  error_ = std::move(why);
  return Outcome::kFailed;
}

Outcome YappEnding::Finish() {
  phase_ = Phase::kOver;
  return Outcome::kDone;
}

// The error is stored now but reported as a failure only once OnCancelAck sees the
// acknowledgement.
std::string YappEnding::Cancel(std::string why, std::string_view reason) {
  error_ = std::move(why);
  phase_ = Phase::kWaitCancelAck;
  return EncodeWithText(kCan, reason);
}

Outcome YappEnding::Unexpected(const Packet& packet, std::string& reply) {
  reply += Cancel("unexpected " + Describe(packet) + " from the server");
  return Outcome::kGoing;
}

std::optional<Outcome> YappEnding::OnPacket(const Packet& packet, std::string& reply) {
  if (phase_ == Phase::kOver) return Outcome::kFailed;
  // This comes before the CAN test so that a crossing cancel keeps our own error text.
  if (phase_ == Phase::kWaitCancelAck) return OnCancelAck(packet, reply);
  if (packet.lead == kCan) {
    reply += EncodeControl(kAck, 5);
    return Fail("the server cancelled the transfer" + Reason(packet));
  }
  // Unlike CAN, a NAK gets no reply.
  if (packet.lead == kNak) return Fail(refusal_ + Reason(packet));
  if (packet.lead == kDle) return Outcome::kGoing;  // a text packet changes nothing
  return std::nullopt;
}

// A cancel crossing ours counts as its acknowledgement, and is acknowledged.
Outcome YappEnding::OnCancelAck(const Packet& packet, std::string& reply) {
  if (packet.Is(kAck, 5)) return Fail(error_);
  if (packet.lead == kCan) {
    reply += EncodeControl(kAck, 5);
    return Fail(error_);
  }
  return Outcome::kGoing;  // data still in flight before the peer saw our cancel
}

}  // namespace korvane::station
