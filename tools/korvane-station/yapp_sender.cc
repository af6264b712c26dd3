#include "tools/korvane-station/yapp_sender.h"

namespace korvane::station {

namespace {

std::string Reason(const Packet& packet) {
  return packet.payload.empty() ? std::string() : ": " + packet.payload;
}

}  // namespace

std::string YappSender::Start() {
  state_ = State::kWaitReady;
  return EncodeControl(kEnq, 1);
}

Outcome YappSender::Fail(std::string why) {
  state_ = State::kOver;
  error_ = std::move(why);
  return Outcome::kFailed;
}

std::string YappSender::Cancel(std::string why) {
  error_ = std::move(why);
  state_ = State::kWaitCancelAck;
  return EncodeWithText(kCan, "");
}

Outcome YappSender::Unexpected(const Packet& packet, std::string& reply) {
  reply += Cancel("unexpected " + Describe(packet) + " from the server");
  return Outcome::kGoing;
}

Outcome YappSender::OnPacket(const Packet& packet, std::string& reply) {
  if (state_ == State::kOver) return Outcome::kFailed;
  if (state_ == State::kWaitCancelAck) {
    if (packet.Is(kAck, 5)) return Fail(error_);
    if (packet.lead == kCan) {
      reply += EncodeControl(kAck, 5);
      return Fail(error_);
    }
    return Outcome::kGoing;
  }
  if (packet.lead == kCan) {
    reply += EncodeControl(kAck, 5);
    return Fail("the server cancelled the transfer" + Reason(packet));
  }
  if (packet.lead == kNak) return Fail("the server refused the file" + Reason(packet));
  if (packet.lead == kDle) return Outcome::kGoing;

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
      return Unexpected(packet, reply);
    case State::kWaitAccept:
      if (!packet.Is(kAck, 2)) return Unexpected(packet, reply);
      state_ = State::kData;
      return Outcome::kGoing;
    case State::kWaitAckEof:
      if (!packet.Is(kAck, 3)) return Unexpected(packet, reply);
      reply += EncodeControl(kEot, 1);
      state_ = State::kWaitAckEot;
      return Outcome::kGoing;
    case State::kWaitAckEot:
      if (!packet.Is(kAck, 4)) return Fail("unexpected " + Describe(packet) + " after the end of transfer");
      state_ = State::kOver;
      return Outcome::kDone;
    case State::kData:
    case State::kIdle:
      return Unexpected(packet, reply);
    case State::kWaitCancelAck:
    case State::kOver:
      break;
  }
  return Outcome::kFailed;
}

Outcome YappSender::SendNext(std::string& out) {
  if (state_ != State::kData) return Outcome::kGoing;
  std::optional<std::string> chunk = source_(kMaxData);
  if (!chunk) {
    out += Cancel("cannot read the local file");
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
