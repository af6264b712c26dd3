// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/korvane-station/yapp_ending.h"
#include "tools/korvane-station/yapp_outcome.h"
#include "tools/korvane-station/yapp_packet.h"

namespace korvane::station {

/// The extensions a receiver asks for. Both are asked only of a header with
/// the date field: a sender that leaves it out speaks plain YAPP.
struct ReceiverWishes {
  bool checksums = false;  // answer ACK ACK, or add 'C' to a resume answer
  bool resume = false;     // answer with the length already held, when above 0
};

/// The receiving side of one YAPP transfer, free of I/O: each packet from the
/// peer goes in, the bytes to answer come out, the data goes to the sink.
class YappReceiver {
 public:
  /// Takes the file's data in order; false when it could not be stored.
  using Sink = std::function<bool(std::string_view)>;
  /// Chooses where the data goes once the header is known. resumable: a
  /// resume was wished and the header allows it. Gives the bytes already
  /// held there, to go on after (0: from the start), or nothing when the
  /// data cannot be stored.
  using Open = std::function<std::optional<uint64_t>(const HeaderInfo& header, bool resumable)>;

  explicit YappReceiver(Sink sink, ReceiverWishes wishes = {}, Open open = {})
      : sink_(std::move(sink)), wishes_(wishes), open_(std::move(open)) {}

  /// Handles one packet; appends the answer, if any, to reply.
  Outcome OnPacket(const Packet& packet, std::string& reply);
  /// Gives up from our side: the cancel to send; the transfer then waits for
  /// the peer's acknowledgement and fails.
  std::string Cancel(std::string why) { return ending_.Cancel(std::move(why)); }

  /// What went wrong, once the outcome is kFailed.
  const std::string& error() const { return ending_.error(); }
  const HeaderInfo& header() const { return header_; }
  /// Bytes of the file held: those held before a resume and those received.
  uint64_t received() const { return received_; }
  bool gotHeader() const { return gotHeader_; }
  /// True while a cancel of ours waits for its acknowledgement.
  bool cancelling() const { return ending_.cancelling(); }
  /// True once the data packets carry checksums: the parser must read them.
  bool checksums() const { return checksums_; }
  /// Where the transfer went on from, when we asked to resume.
  std::optional<uint64_t> resumedAt() const { return resumedAt_; }

 private:
  enum class State { kWaitInit, kWaitHeader, kData, kWaitEot };

  Outcome OnHeader(const Packet& packet, std::string& reply);
  Outcome OnData(const Packet& packet, std::string& reply);
  Outcome OnEndOfFile(std::string& reply);

  Sink sink_;
  ReceiverWishes wishes_;
  Open open_;
  YappEnding ending_{"the server refused the transfer"};
  State state_ = State::kWaitInit;
  HeaderInfo header_;
  bool gotHeader_ = false;
  bool checksums_ = false;
  std::optional<uint64_t> resumedAt_;
  uint64_t received_ = 0;
  std::string mismatch_;
};

}  // namespace korvane::station
