// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_sender.h"

#include "tools/korvane-station/yapp_extensions.h"

namespace korvane::station {

// Runs the sending side of a YAPP transfer. Start sends the Send-Init, and OnPacket then walks
// through the header, its answer and the closing acknowledgements. The answer to the header
// decides on checksums and on the offset to start from. In the data phase SendNext reads source_
// and builds the packets without waiting for answers, until the end of the file moves the state
// on; a cancel stops it as well, through ending_.
std::string YappSender::Start() {
  state_ = State::kWaitReady;
  return EncodeControl(kEnq, 1);
}

Outcome YappSender::OnPacket(const Packet& packet, std::string& reply) {
  // A resume answer is a NAK, which the common ending would take for a refusal.
  if (state_ == State::kWaitAccept && ending_.running() && packet.lead == kNak && IsResumeAnswer(packet.payload)) {
    if (wishes_.followResume) return OnResumeAnswer(packet, reply);
    // Left unanswered, as plain stations do: a cancel would make the server drop what it holds.
    std::optional<ResumeAnswer> answer = DecodeResumeAnswer(packet.payload);
    resumeOffered_ = true;
    // An answer that decodes to offset 3 gives "the server holds 3 bytes"; one that cannot be
    // decoded gives "part".
    return ending_.Fail("the server holds " + (answer ? std::to_string(answer->offset) + " bytes" : "part") +
                        " of this file from a broken upload and asks to go on from there; "
                        "--resume or --yapp-c takes that up");
  }
  if (std::optional<Outcome> settled = ending_.OnPacket(packet, reply)) return *settled;
  switch (state_) {
    case State::kWaitReady:
      if (packet.Is(kAck, 1)) {
        reply += EncodeHeader(name_, size_, wishes_.date);
        state_ = State::kWaitAccept;
        return Outcome::kGoing;
      }
      if (packet.Is(kAck, 2)) {  // the peer needs no header
        state_ = State::kData;
        return Outcome::kGoing;
      }
      return ending_.Unexpected(packet, reply);
    case State::kWaitAccept:
      return OnAccept(packet, reply);
    case State::kWaitAckEof:
      if (!packet.Is(kAck, 3)) return ending_.Unexpected(packet, reply);
      reply += EncodeControl(kEot, 1);
      state_ = State::kWaitAckEot;
      return Outcome::kGoing;
    case State::kWaitAckEot:
      if (!packet.Is(kAck, 4)) {
        // Fails at once with no cancel, because the server has already acknowledged the whole
        // file.
        return ending_.Fail("unexpected " + Describe(packet) + " after the end of transfer");
      }
      return ending_.Finish();
    // No answer is due while data goes out or before Start, so a packet that ending_ left over is
    // out of turn.
    case State::kData:
    case State::kIdle:
      return ending_.Unexpected(packet, reply);
  }
  return Outcome::kFailed;
}

// ACK ACK asks for checksums; only a header with the date field offers them.
Outcome YappSender::OnAccept(const Packet& packet, std::string& reply) {
  // Without a date, ACK ACK falls through to the next test and is cancelled as unexpected.
  if (packet.Is(kAck, kAck) && wishes_.date) {
    checksums_ = true;
  } else if (!packet.Is(kAck, 2)) {
    return ending_.Unexpected(packet, reply);
  }
  state_ = State::kData;
  return Outcome::kGoing;
}

Outcome YappSender::OnResumeAnswer(const Packet& packet, std::string& reply) {
  std::optional<ResumeAnswer> answer = DecodeResumeAnswer(packet.payload);
  if (!answer) {
    reply += ending_.Cancel("a malformed resume answer from the server", "Bad resume answer");
    return Outcome::kGoing;
  }
  // An offset equal to the size is valid: for a file of 5 bytes, 5 leads straight to the end of
  // file and 6 is cancelled.
  if (answer->offset > size_) {
    reply += ending_.Cancel("the server asked to resume at byte " + std::to_string(answer->offset) +
                                " of a file of " + std::to_string(size_),
                            "Resume beyond the end of the file");
    return Outcome::kGoing;
  }
  // Offset 0 needs no seek, since source_ is not read before the data phase.
  if (answer->offset > 0 && (!seek_ || !seek_(answer->offset))) {
    reply += ending_.Cancel("cannot read the local file");
    return Outcome::kGoing;
  }
  // Set only after the seek worked, so a cancelled resume leaves resumedAt_ empty and sent_ at 0.
  resumedAt_ = answer->offset;
  sent_ = answer->offset;
  checksums_ = answer->checksums;
  state_ = State::kData;
  return Outcome::kGoing;
}

Outcome YappSender::SendNext(std::string& out) {
  if (!WantsToSend()) return Outcome::kGoing;
  std::optional<std::string> chunk = source_(kMaxData);
  if (!chunk) {
    out += ending_.Cancel("cannot read the local file");
    return Outcome::kGoing;
  }
  // An empty chunk is the end of the file, while a missing one above is a read error. Leaving
  // kData makes WantsToSend false and so ends the caller's loop.
  if (chunk->empty()) {
    out += EncodeControl(kEtx, 1);
    state_ = State::kWaitAckEof;
    return Outcome::kGoing;
  }
  out += EncodeData(*chunk, checksums_);
  sent_ += chunk->size();
  return Outcome::kGoing;
}

}  // namespace korvane::station
