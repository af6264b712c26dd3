// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "platform/refusal.h"

namespace korvane {

/// How a transfer ended, as the transfer log tells it.
enum class TransferOutcome : int16_t {
  kOk,
  kCancelledByStation,
  kCancelledLocally,  // ESC, or the server gave up (a file it could not read or write)
  kTimeout,
  kRefused,  // by the server or the station; the event's reason says why
  kLinkLost,
  kStopped,  // the server was asked to stop (a signal) during it
};

/// One D or U as the log records it. The texts are the caller's and need
/// only live for the call.
struct TransferEvent {
  char command = 'D';  // 'D' a download, 'U' an upload
  char area = 'A';
  const char* name = "";  // the 8.3 name the server looked up or stored
  int64_t size = -1;      // the file's whole size; -1 while unknown
  /// Where in the file the bytes of this transfer began: 0 unless a
  /// transfer was resumed.
  int64_t startOffset = 0;
  int64_t bytesMoved = 0;  // in this transfer, from startOffset on
  TransferOutcome outcome = TransferOutcome::kOk;
  const char* reason = "";  // for a refusal: why; may be empty otherwise
};

/// Where the server reports who came and what moved: one call per event.
/// The platform adds the time; nothing here may send a byte to a station.
class TransferLog {
 public:
  virtual ~TransferLog() = default;
  virtual void StationConnected(const char* callsign) = 0;
  /// The transfer is set up; its time counts from here until its first packet.
  virtual void TransferStarted(const TransferEvent& event) = 0;
  /// The transfer's first packet went or came: its time counts from here
  /// (an upload's station may take its time to begin).
  virtual void FirstPacket() = 0;
  /// Its last packet was answered: its time ends here, without the pause
  /// that follows every transfer.
  virtual void LastAnswer() = 0;
  /// The transfer is over; event holds the outcome. A refusal before any
  /// byte moved comes without TransferStarted.
  virtual void TransferEnded(const TransferEvent& event) = 0;
  virtual void StationDisconnected(const char* callsign) = 0;
  /// The station typed nothing for the session's whole inactivity limit;
  /// its disconnect follows.
  virtual void SessionTimedOut(const char* callsign) { (void)callsign; }
  /// A station, connection or upload turned away by a rule of the sysop's:
  /// every such refusal comes here, one call each, whichever process and
  /// link it happened in.
  virtual void StationRefused(const RefusalEvent& event) { (void)event; }
};

/// Takes every report and keeps none: for a platform without a log.
class SilentTransferLog final : public TransferLog {
 public:
  void StationConnected(const char*) override {}
  void TransferStarted(const TransferEvent&) override {}
  void FirstPacket() override {}
  void LastAnswer() override {}
  void TransferEnded(const TransferEvent&) override {}
  void StationDisconnected(const char*) override {}
};

/// The platform's log, or one that keeps nothing when it has none.
inline TransferLog& LogOrSilent(TransferLog* log) {
  static SilentTransferLog silent;
  return log != nullptr ? *log : silent;
}

}  // namespace korvane
