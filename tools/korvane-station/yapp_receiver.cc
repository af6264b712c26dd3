#include "tools/korvane-station/yapp_receiver.h"

namespace korvane::station {

Outcome YappReceiver::OnPacket(const Packet& packet, std::string& reply) {
  if (std::optional<Outcome> settled = ending_.OnPacket(packet, reply)) return *settled;
  switch (state_) {
    case State::kWaitInit:
      if (!packet.Is(kEnq, 1)) return ending_.Unexpected(packet, reply);
      reply += EncodeControl(kAck, 1);
      state_ = State::kWaitHeader;
      return Outcome::kGoing;
    case State::kWaitHeader:
      if (packet.Is(kEnq, 1)) return Outcome::kGoing;  // a repeated Send-Init
      if (packet.Is(kEot, 1)) {
        reply += EncodeControl(kAck, 4);
        return ending_.Fail("the server ended the transfer without sending a file");
      }
      if (packet.lead != kSoh) return ending_.Unexpected(packet, reply);
      header_ = DecodeHeader(packet.payload);
      gotHeader_ = true;
      reply += EncodeControl(kAck, 2);
      state_ = State::kData;
      return Outcome::kGoing;
    case State::kData:
      return OnData(packet, reply);
    case State::kWaitEot:
      if (!packet.Is(kEot, 1)) return ending_.Unexpected(packet, reply);
      reply += EncodeControl(kAck, 4);
      if (!mismatch_.empty()) return ending_.Fail(mismatch_);
      return ending_.Finish();
  }
  return Outcome::kFailed;
}

Outcome YappReceiver::OnData(const Packet& packet, std::string& reply) {
  if (packet.Is(kEtx, 1)) return OnEndOfFile(reply);
  if (packet.lead != kStx) return ending_.Unexpected(packet, reply);
  if (!sink_(packet.payload)) {
    reply += ending_.Cancel("cannot store the received data");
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
