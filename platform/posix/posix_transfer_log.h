// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/append_file.h"
#include "platform/posix/poll_source.h"
#include "platform/transfer_log.h"

namespace korvane {

/// The transfer log of the Linux program: each event as one line (see
/// transfer_log_line.h) to a line output (standard output off a terminal,
/// standard error for a station on stdio, or none) and, once a file is
/// given, appended to it. Times come from here: UTC for the stamp, the
/// monotonic clock for a transfer's seconds.
class PosixTransferLog : public TransferLog {
 public:
  /// Takes one line without its line end.
  using LineOut = std::function<void(std::string_view)>;
  /// Where the station now connected came from ("127.0.0.1:41234", "AGW
  /// port 1"); empty when unknown.
  using Origin = std::function<std::string()>;
  using UtcNow = std::function<std::time_t()>;

  PosixTransferLog(LineOut out, Origin origin, UtcNow utcNow = DefaultUtcNow,
                   NowMs monotonicNow = MonotonicMs);

  /// Also appends every line to path from now on; a file that cannot be
  /// opened now is not tried again.
  bool OpenFile(const std::string& path, std::string& error) {
    toFile_ = file_.Open(path, error);
    return toFile_;
  }
  /// Where an open file that stops taking lines, and takes them again, is
  /// told of (see AppendFile::TellFaults).
  void TellFileFaults(AppendFile::Tell tell) { file_.TellFaults(std::move(tell)); }
  /// Appends a line another process logged (a station's) to the file
  /// alone, when there is one.
  void AppendToFile(std::string_view line) {
    if (toFile_) file_.Append(line);
  }
  /// Also gives every line to watcher (the status page's recent events).
  void SetWatcher(LineOut watcher) { watcher_ = std::move(watcher); }
  /// Also tells refusals (the status page's counts) to refusalWatcher.
  void SetRefusalWatcher(std::function<void(Refusal)> refusalWatcher) {
    refusalWatcher_ = std::move(refusalWatcher);
  }

  void StationConnected(const char* callsign) override;
  void TransferStarted(const TransferEvent& event) override;
  void FirstPacket() override;
  void LastAnswer() override;
  void TransferEnded(const TransferEvent& event) override;
  void StationDisconnected(const char* callsign) override;
  void SessionTimedOut(const char* callsign) override;
  void StationRefused(const RefusalEvent& event) override;

  static std::time_t DefaultUtcNow() { return std::time(nullptr); }
  /// The station whose session runs now; empty between sessions.
  const std::string& Station() const { return callsign_; }

 private:
  void Write(const std::string& line);

  LineOut out_;
  LineOut watcher_;
  std::function<void(Refusal)> refusalWatcher_;
  Origin origin_;
  UtcNow utcNow_;
  NowMs monotonicNow_;
  AppendFile file_;
  bool toFile_ = false;
  std::string callsign_;
  int64_t startedMs_ = -1;
  int64_t lastAnswerMs_ = -1;
};

}  // namespace korvane
