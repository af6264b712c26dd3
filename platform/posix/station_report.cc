// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/station_report.h"

#include <cstdlib>
#include <vector>

namespace korvane {

namespace {

// Turns a station's reports into single text lines and reads them back. Each encoder writes a
// letter for the kind, then its fields, and passes free text through Field, so that no tab or line
// end inside it can shift a field or break the line. DecodeStationReport chooses by that letter
// and hands 'S' and 'L' to DecodeReport; Split and Number take the fields apart and refuse bad
// numbers. The decoders expect the line without its LF.
std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    // The cast keeps bytes from 0x80 up: where char is signed they are negative and would count as
    // control bytes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return field;
}

// Empty fields are kept, so "D\t0\t512\t" gives four, the last one empty, and an empty text gives
// one. The views point into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = text.find('\t');
    fields.push_back(text.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    text.remove_prefix(tab + 1);
  }
}

// Takes a sign, so "-1" for an unknown size passes. The end check refuses trailing text: "12x"
// stops at the x. The value may be overwritten even when the result is false.
bool Number(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  const std::string digits(text);
  char* end = nullptr;
  value = std::strtoll(digits.c_str(), &end, 10);
  return end == digits.c_str() + digits.size();
}

}  // namespace

// Appended, not "S" + Field(...): GCC 12 at -O3 warns falsely (-Wrestrict)
// on a literal put before a temporary string.
std::string EncodeStatusReport(const StationStatus& status) {
  std::string report = "S";
  for (const std::string& field : {Field(status.activity), Field(status.file), Field(status.direction),
                                   Field(status.state), std::to_string(status.bytes)}) {
    report.append(field).append("\t");
  }
  return report.append(std::to_string(status.size)).append("\n");
}

std::string EncodeLineReport(std::string_view line) { return std::string("L").append(Field(line)).append("\n"); }

std::string EncodeLogLineReport(std::string_view line) { return std::string("G").append(Field(line)).append("\n"); }

std::string EncodeTransferEndReport(const TransferEndReport& ended) {
  std::string report = "T";
  // Anything but 'U' is written as 'D', so the line always carries a command that the decoder
  // accepts.
  report.push_back(ended.command == 'U' ? 'U' : 'D');
  report.append("\t").append(std::to_string(static_cast<int>(ended.outcome)));
  report.append("\t").append(std::to_string(ended.bytesMoved));
  return report.append("\t").append(Field(ended.reason)).append("\n");
}

std::string EncodeRefusalReport(Refusal reason) {
  // Appended, not "R" + a temporary: GCC 12's Release build warns of an
  // overlap in that (-Wrestrict) that is not there.
  std::string report = "R";
  return report.append(std::to_string(static_cast<int>(reason))).append("\n");
}

bool DecodeStationReport(std::string_view report, StationReport& decoded) {
  if (report.empty()) return false;
  switch (report.front()) {
    case 'S':
    case 'L': {
      bool isLine = false;
      if (!DecodeReport(report, decoded.status, decoded.line, isLine)) return false;
      decoded.kind = isLine ? StationReport::Kind::kLine : StationReport::Kind::kStatus;
      return true;
    }
    case 'G':
      decoded.kind = StationReport::Kind::kLogLine;
      decoded.line = std::string(report.substr(1));
      return true;
    case 'T': {
      const std::vector<std::string_view> fields = Split(report.substr(1));
      int64_t outcome = 0;
      TransferEndReport ended;
      // The range is checked before the cast to the enum. An outcome numbered above kLinkLost is
      // refused, so a new one added after it needs this bound moved; kBusy plays the same part for
      // refusals.
      if (fields.size() != 4 || (fields[0] != "D" && fields[0] != "U") || !Number(fields[1], outcome) ||
          outcome < 0 || outcome > static_cast<int64_t>(TransferOutcome::kLinkLost) ||
          !Number(fields[2], ended.bytesMoved)) {
        return false;
      }
      ended.command = fields[0].front();
      ended.outcome = static_cast<TransferOutcome>(outcome);
      ended.reason = std::string(fields[3]);
      decoded.kind = StationReport::Kind::kTransferEnd;
      decoded.ended = std::move(ended);
      return true;
    }
    case 'R': {
      int64_t reason = 0;
      if (!Number(report.substr(1), reason) || reason < 0 || reason > static_cast<int64_t>(Refusal::kBusy)) {
        return false;
      }
      decoded.kind = StationReport::Kind::kRefusal;
      decoded.refusal = static_cast<Refusal>(reason);
      return true;
    }
    default:
      return false;
  }
}

bool DecodeReport(std::string_view report, StationStatus& status, std::string& line, bool& isLine) {
  if (report.empty()) return false;
  const char kind = report.front();
  report.remove_prefix(1);
  if (kind == 'L') {
    isLine = true;
    line = std::string(report);
    return true;
  }
  if (kind != 'S') return false;
  const std::vector<std::string_view> fields = Split(report);
  if (fields.size() != 6) return false;
  // Filled aside and moved over only when both numbers have parsed, so a malformed report leaves
  // the caller's status as it was.
  StationStatus read;
  read.activity = fields[0];
  read.file = fields[1];
  read.direction = fields[2];
  read.state = fields[3];
  if (!Number(fields[4], read.bytes) || !Number(fields[5], read.size)) return false;
  status = std::move(read);
  isLine = false;
  return true;
}

std::string PrintableText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Bytes from 0x80 up become '?' whether char is signed or not: they are then either below 0x20
    // or above 0x7E.
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return shown;
}

}  // namespace korvane
