#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/korvane-station/yapp_ending.h"
#include "tools/korvane-station/yapp_outcome.h"
#include "tools/korvane-station/yapp_packet.h"

namespace korvane::station {

/// The sending side of one YAPP transfer, free of I/O. The caller sends what
/// Start gives, then feeds every packet from the peer to OnPacket, and while
/// WantsToSend is true sends what SendNext gives.
class YappSender {
 public:
  /// Gives up to max bytes of the file; empty at its end, nothing on a read error.
  using Source = std::function<std::optional<std::string>(size_t max)>;

  YappSender(std::string name, uint64_t size, Source source)
      : name_(std::move(name)), size_(size), source_(std::move(source)) {}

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
  uint64_t sent() const { return sent_; }

 private:
  enum class State { kIdle, kWaitReady, kWaitAccept, kData, kWaitAckEof, kWaitAckEot };

  std::string name_;
  uint64_t size_;
  Source source_;
  YappEnding ending_{"the server refused the file"};
  State state_ = State::kIdle;
  uint64_t sent_ = 0;
};

}  // namespace korvane::station
