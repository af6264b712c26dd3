// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_receiver.h"

#include "tools/korvane-station/yapp_extensions.h"

namespace korvane::station {

namespace {

// Runs the receiving side of a YAPP transfer as a state machine. OnPacket first lets ending_
// settle a packet, then takes the step for the current state: Send-Init, header, data, end of
// file, end of transfer. The header step chooses between plain data, checksums and a resume, and
// the data step passes each accepted payload to sink_. received_ counts the bytes held throughout
// and is compared with the announced size at the end of file.
constexpr std::string_view kChecksumError = "Checksum error";

}  // namespace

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
      return OnHeader(packet, reply);
    case State::kData:
      return OnData(packet, reply);
    case State::kWaitEot:
      if (!packet.Is(kEot, 1)) return ending_.Unexpected(packet, reply);
      reply += EncodeControl(kAck, 4);
      // Reported only now, with ACK 04 already in the reply, so the server sees a complete close
      // even when the size was wrong.
      if (!mismatch_.empty()) return ending_.Fail(mismatch_);
      return ending_.Finish();
  }
  return Outcome::kFailed;
}

// The answer chooses the protocol: ACK 02 plain, ACK ACK with checksums, or
// the resume answer with the length held (and 'C' for checksums).
Outcome YappReceiver::OnHeader(const Packet& packet, std::string& reply) {
  header_ = DecodeHeader(packet.payload);
  // Set before open_ is asked, so it stays true when there is nowhere to store the file.
  gotHeader_ = true;
  bool extended = header_.date.has_value();
  uint64_t held = 0;
  if (open_) {
    std::optional<uint64_t> opened = open_(header_, wishes_.resume && extended);
    if (!opened) {
      reply += ending_.Cancel("cannot store the received data");
      return Outcome::kGoing;
    }
    held = *opened;
  }
  state_ = State::kData;
  // With 100 bytes held but an undated header this fails, the answer is ACK 02 and received_ stays
  // 0.
  if (extended && wishes_.resume && held > 0) {
    checksums_ = wishes_.checksums;
    resumedAt_ = held;
    // Counting goes on from the held length, so 3 held and 2 received match an announced 5.
    received_ = held;
    reply += EncodeResumeAnswer(held, checksums_);
  } else if (extended && wishes_.checksums) {
    checksums_ = true;
    reply += EncodeControl(kAck, kAck);
  } else {
    reply += EncodeControl(kAck, 2);
  }
  return Outcome::kGoing;
}

Outcome YappReceiver::OnData(const Packet& packet, std::string& reply) {
  if (packet.Is(kEtx, 1)) return OnEndOfFile(reply);
  if (packet.lead != kStx) return ending_.Unexpected(packet, reply);
  // Checked before sink_ is called, so a damaged payload is not stored.
  if (checksums_ && packet.checksum != DataChecksum(packet.payload)) {
    reply += ending_.Cancel("bad checksum in the data packet after byte " + std::to_string(received_),
                            kChecksumError);
    return Outcome::kGoing;
  }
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
  // A header without a size passes unchecked.
  if (header_.size && *header_.size != received_) {
    mismatch_ = "received " + std::to_string(received_) + " bytes, the header announced " +
                std::to_string(*header_.size);
  }
  return Outcome::kGoing;
}

}  // namespace korvane::station
