// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/transfer_log.h"

namespace korvane {

/// What a station's process tells its dispatcher about the station, for
/// one row of the console's table.
struct StationStatus {
  /// At the prompt or the command being given: the dialogue's last line.
  std::string activity;
  /// During a transfer: the file, "down" or "up", the state's name, the
  /// bytes moved and the size announced (-1 when not known).
  std::string file;
  std::string direction;
  std::string state;
  int64_t bytes = 0;
  int64_t size = -1;

  bool InTransfer() const { return !state.empty(); }
  bool operator==(const StationStatus&) const = default;
};

/// A transfer's end, for the counts of the status page.
struct TransferEndReport {
  char command = 'D';
  TransferOutcome outcome = TransferOutcome::kOk;
  int64_t bytesMoved = 0;
  std::string reason;
  bool operator==(const TransferEndReport&) const = default;
};

/// One report is one line: 'S' and the status fields split by tabs, or 'L'
/// and a line of the console's plain output. For the status page also 'G'
/// and a line of the transfer log, 'T' and a transfer's end. Tabs, line
/// ends and other control bytes in the texts become blanks.
std::string EncodeStatusReport(const StationStatus& status);
std::string EncodeLineReport(std::string_view line);
std::string EncodeLogLineReport(std::string_view line);
std::string EncodeTransferEndReport(const TransferEndReport& ended);
/// 'R' and a refusal's reason, for the status page's counts.
std::string EncodeRefusalReport(Refusal reason);

/// Any report, read back.
struct StationReport {
  enum class Kind { kStatus, kLine, kLogLine, kTransferEnd, kRefusal };
  Kind kind = Kind::kStatus;
  StationStatus status;
  std::string line;  // kLine, kLogLine
  TransferEndReport ended;
  Refusal refusal = Refusal::kDenied;
};
/// Reads one report line (without its LF); false for anything malformed.
bool DecodeStationReport(std::string_view report, StationReport& decoded);

/// Reads one report line (without its LF): true with the status, or with
/// the plain line in line; false for anything else.
bool DecodeReport(std::string_view report, StationStatus& status, std::string& line, bool& isLine);

/// Only printable ASCII of a text from a station reaches the console's
/// table; everything else shows as '?', so nothing can drive the terminal.
std::string PrintableText(std::string_view text);

}  // namespace korvane
