#include "tools/korvane-station/yapp_sender.h"

namespace korvane::station {

std::string YappSender::Start() {
  state_ = State::kWaitReady;
  return EncodeControl(kEnq, 1);
}

Outcome YappSender::OnPacket(const Packet& packet, std::string& reply) {
  if (std::optional<Outcome> settled = ending_.OnPacket(packet, reply)) return *settled;
  switch (state_) {
    case State::kWaitReady:
      if (packet.Is(kAck, 1)) {
        reply += EncodeHeader(name_, size_);
        state_ = State::kWaitAccept;
        return Outcome::kGoing;
      }
      if (packet.Is(kAck, 2)) {  // the peer needs no header
        state_ = State::kData;
        return Outcome::kGoing;
      }
      return ending_.Unexpected(packet, reply);
    case State::kWaitAccept:
      if (!packet.Is(kAck, 2)) return ending_.Unexpected(packet, reply);
      state_ = State::kData;
      return Outcome::kGoing;
    case State::kWaitAckEof:
      if (!packet.Is(kAck, 3)) return ending_.Unexpected(packet, reply);
      reply += EncodeControl(kEot, 1);
      state_ = State::kWaitAckEot;
      return Outcome::kGoing;
    case State::kWaitAckEot:
      if (!packet.Is(kAck, 4)) {
        return ending_.Fail("unexpected " + Describe(packet) + " after the end of transfer");
      }
      return ending_.Finish();
    case State::kData:
    case State::kIdle:
      return ending_.Unexpected(packet, reply);
  }
  return Outcome::kFailed;
}

Outcome YappSender::SendNext(std::string& out) {
  if (!WantsToSend()) return Outcome::kGoing;
  std::optional<std::string> chunk = source_(kMaxData);
  if (!chunk) {
    out += ending_.Cancel("cannot read the local file");
    return Outcome::kGoing;
  }
  if (chunk->empty()) {
    out += EncodeControl(kEtx, 1);
    state_ = State::kWaitAckEof;
    return Outcome::kGoing;
  }
  out += EncodeData(*chunk);
  sent_ += chunk->size();
  return Outcome::kGoing;
}

}  // namespace korvane::station
