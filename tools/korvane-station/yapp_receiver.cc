#include "tools/korvane-station/yapp_receiver.h"

namespace korvane::station {

namespace {

std::string Reason(const Packet& packet) {
  return packet.payload.empty() ? std::string() : ": " + packet.payload;
}

}  // namespace

Outcome YappReceiver::Fail(std::string why) {
  state_ = State::kOver;
  error_ = std::move(why);
  return Outcome::kFailed;
}

std::string YappReceiver::Cancel(std::string why) {
  error_ = std::move(why);
  state_ = State::kWaitCancelAck;
  return EncodeWithText(kCan, "");
}

Outcome YappReceiver::Unexpected(const Packet& packet, std::string& reply) {
  reply += Cancel("unexpected " + Describe(packet) + " from the server");
  return Outcome::kGoing;
}

Outcome YappReceiver::OnPacket(const Packet& packet, std::string& reply) {
  if (state_ == State::kOver) return Outcome::kFailed;
  if (state_ == State::kWaitCancelAck) {
    if (packet.Is(kAck, 5)) return Fail(error_);
    if (packet.lead == kCan) {
      reply += EncodeControl(kAck, 5);
      return Fail(error_);
    }
    return Outcome::kGoing;  // data still in flight before the peer saw our cancel
  }
  if (packet.lead == kCan) {
    reply += EncodeControl(kAck, 5);
    return Fail("the server cancelled the transfer" + Reason(packet));
  }
  if (packet.lead == kNak) return Fail("the server refused the transfer" + Reason(packet));
  if (packet.lead == kDle) return Outcome::kGoing;  // a text packet changes nothing

  switch (state_) {
    case State::kWaitInit:
      if (!packet.Is(kEnq, 1)) return Unexpected(packet, reply);
      reply += EncodeControl(kAck, 1);
      state_ = State::kWaitHeader;
      return Outcome::kGoing;
    case State::kWaitHeader:
      if (packet.Is(kEnq, 1)) return Outcome::kGoing;  // a repeated Send-Init
      if (packet.Is(kEot, 1)) {
        reply += EncodeControl(kAck, 4);
        return Fail("the server ended the transfer without sending a file");
      }
      if (packet.lead != kSoh) return Unexpected(packet, reply);
      header_ = DecodeHeader(packet.payload);
      gotHeader_ = true;
      reply += EncodeControl(kAck, 2);
      state_ = State::kData;
      return Outcome::kGoing;
    case State::kData:
      return OnData(packet, reply);
    case State::kWaitEot:
      if (!packet.Is(kEot, 1)) return Unexpected(packet, reply);
      reply += EncodeControl(kAck, 4);
      state_ = State::kOver;
      if (!mismatch_.empty()) return Fail(mismatch_);
      return Outcome::kDone;
    case State::kWaitCancelAck:
    case State::kOver:
      break;
  }
  return Outcome::kFailed;
}

Outcome YappReceiver::OnData(const Packet& packet, std::string& reply) {
  if (packet.Is(kEtx, 1)) return OnEndOfFile(reply);
  if (packet.lead != kStx) return Unexpected(packet, reply);
  if (!sink_(packet.payload)) {
    reply += Cancel("cannot store the received data");
    return Outcome::kGoing;
  }
  received_ += packet.payload.size();
  return Outcome::kGoing;
}

Outcome YappReceiver::OnEndOfFile(std::string& reply) {
  reply += EncodeControl(kAck, 3);
  state_ = State::kWaitEot;
  if (header_.size && *header_.size != received_) {
    mismatch_ = "received " + std::to_string(received_) + " bytes, the header announced " +
                std::to_string(*header_.size);
  }
  return Outcome::kGoing;
}

}  // namespace korvane::station
