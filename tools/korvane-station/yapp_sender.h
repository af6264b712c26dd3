// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/korvane-station/yapp_ending.h"
#include "tools/korvane-station/yapp_outcome.h"
#include "tools/korvane-station/yapp_packet.h"

namespace korvane::station {

/// The extensions a sender offers.
struct SenderWishes {
  /// Sent in the header's date field (DOS date and time); a receiver may then
  /// answer ACK ACK and get checksums.
  std::optional<uint32_t> date;
  /// Take the receiver's resume answer and go on from the offset it gives;
  /// without it a resume answer is a refusal, as in plain YAPP.
  bool followResume = false;
};

/// The sending side of one YAPP transfer, free of I/O. The caller sends what
/// Start gives, then feeds every packet from the peer to OnPacket, and while
/// WantsToSend is true sends what SendNext gives.
class YappSender {
 public:
  /// Gives up to max bytes of the file; empty at its end, nothing on a read error.
  using Source = std::function<std::optional<std::string>(size_t max)>;
  /// Moves the source to an offset in the file; false when it cannot.
  using Seek = std::function<bool(uint64_t offset)>;

  YappSender(std::string name, uint64_t size, Source source, SenderWishes wishes = {}, Seek seek = {})
      : name_(std::move(name)), size_(size), source_(std::move(source)), wishes_(wishes), seek_(std::move(seek)) {}

  /// The Send-Init that opens the transfer.
  std::string Start();
  /// Handles one packet; appends the answer, if any, to reply.
  Outcome OnPacket(const Packet& packet, std::string& reply);
  /// True in the data phase: the next data packet (or the end of file) is due.
  bool WantsToSend() const { return ending_.running() && state_ == State::kData; }
  /// Appends the next data packet, or the end of file after the last one.
  Outcome SendNext(std::string& out);
  /// Gives up from our side: the cancel to send.
  std::string Cancel(std::string why) { return ending_.Cancel(std::move(why)); }

  const std::string& error() const { return ending_.error(); }
  /// The offset in the file reached: where a resume went on from, and what was sent after.
  uint64_t sent() const { return sent_; }
  /// True once the data packets go with checksums.
  bool checksums() const { return checksums_; }
  /// Where the receiver asked to go on from, when it did.
  std::optional<uint64_t> resumedAt() const { return resumedAt_; }
  /// True when the transfer failed over a resume answer that was not to be
  /// followed: the receiver waits for data that will not come.
  bool resumeOffered() const { return resumeOffered_; }

 private:
  enum class State { kIdle, kWaitReady, kWaitAccept, kData, kWaitAckEof, kWaitAckEot };

  Outcome OnAccept(const Packet& packet, std::string& reply);
  Outcome OnResumeAnswer(const Packet& packet, std::string& reply);

  std::string name_;
  uint64_t size_;
  Source source_;
  SenderWishes wishes_;
  Seek seek_;
  YappEnding ending_{"the server refused the file"};
  State state_ = State::kIdle;
  uint64_t sent_ = 0;
  bool checksums_ = false;
  std::optional<uint64_t> resumedAt_;
  bool resumeOffered_ = false;
};

}  // namespace korvane::station
