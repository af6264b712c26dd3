// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/posix_transfer_log.h"

#include <utility>

#include "platform/posix/transfer_log_line.h"

namespace korvane {

PosixTransferLog::PosixTransferLog(LineOut out, Origin origin, UtcNow utcNow, NowMs monotonicNow)
    : out_(std::move(out)),
      origin_(std::move(origin)),
      utcNow_(std::move(utcNow)),
      monotonicNow_(std::move(monotonicNow)) {}

void PosixTransferLog::Write(const std::string& line) {
  if (out_) out_(line);
  // Once open, the file is asked again at every line: a full disk or a
  // rotation that failed for a moment loses only the lines of that moment.
  if (toFile_) file_.Append(line);
  if (watcher_) watcher_(line);
}

void PosixTransferLog::StationConnected(const char* callsign) {
  callsign_ = callsign;
  Write(ConnectedLine(utcNow_(), callsign_, origin_ ? origin_() : std::string()));
}

void PosixTransferLog::TransferStarted(const TransferEvent&) {
  startedMs_ = monotonicNow_();
  lastAnswerMs_ = -1;
}

void PosixTransferLog::FirstPacket() {
  if (startedMs_ >= 0) startedMs_ = monotonicNow_();
}

void PosixTransferLog::LastAnswer() {
  if (startedMs_ >= 0) lastAnswerMs_ = monotonicNow_();
}

void PosixTransferLog::TransferEnded(const TransferEvent& event) {
  // A refusal before the transfer began took no time; the pause after the
  // last answer is no part of it.
  const int64_t endMs = lastAnswerMs_ >= 0 ? lastAnswerMs_ : monotonicNow_();
  const int64_t elapsed = startedMs_ < 0 ? 0 : endMs - startedMs_;
  startedMs_ = -1;
  lastAnswerMs_ = -1;
  Write(TransferLine(utcNow_(), callsign_, event, elapsed));
}

void PosixTransferLog::StationRefused(const RefusalEvent& event) {
  Write(RefusedLine(utcNow_(), event));
  if (refusalWatcher_) refusalWatcher_(event.reason);
}

void PosixTransferLog::SessionTimedOut(const char* callsign) { Write(TimedOutLine(utcNow_(), callsign)); }

void PosixTransferLog::StationDisconnected(const char* callsign) {
  Write(DisconnectedLine(utcNow_(), callsign));
  callsign_.clear();
}

}  // namespace korvane
