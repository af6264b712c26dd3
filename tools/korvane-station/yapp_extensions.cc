// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_extensions.h"

#include <cstdio>

#include "tools/korvane-station/yapp_packet.h"

namespace korvane::station {

// Encodes and reads the fields that the YAPP extensions add: data checksums, file dates and resume
// answers. Dates are packed into one 32-bit value and travel as hexadecimal text, and a resume
// answer is a NAK payload of NUL-ended fields. The readers return nothing for malformed input, so
// callers must test the result before using it.
uint8_t DataChecksum(std::string_view data) {
  uint8_t sum = 0;
  for (char c : data) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return sum;
}

uint32_t DosDateTime(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0x00210000;  // 1980-01-01 00:00:00
  int year = local.tm_year + 1900;
  if (year < 1980) return 0x00210000;
  if (year > 2107) return 0xFF9FBF7D;  // 2107-12-31 23:59:58
  // The year offset has seven bits, hence the limit of 1980 + 127 = 2107. tm_mon counts from 0 but
  // the date word counts months from 1.
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Seconds have only five bits, so they are halved: 56 is stored as 28.
  uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return date << 16 | time;
}

std::string DateFieldText(uint32_t dosDateTime) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(dosDateTime));
  return text;
}

// A blank stands for a zero digit where it pads a word.
std::optional<uint32_t> ParseDateField(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  bool digit = false;
  for (char c : text) {
    uint32_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c != ' ') {
      return std::nullopt;
    }
    digit = digit || c != ' ';
    // At most eight digits get here, so no bits are shifted out of the value; "21" gives 0x21.
    value = value << 4 | d;
  }
  if (!digit) return std::nullopt;
  return value;
}

std::string EncodeResumeAnswer(uint64_t offset, bool checksums) {
  std::string body = "R";
  body.push_back('\0');
  body += std::to_string(offset);
  body.push_back('\0');
  // The explicit length keeps the NUL, which a plain literal would lose.
  if (checksums) body += std::string("C\0", 2);
  return EncodeWithText(kNak, body);
}

bool IsResumeAnswer(std::string_view nakPayload) {
  return nakPayload.size() >= 2 && nakPayload[0] == 'R' && nakPayload[1] == '\0';
}

std::optional<ResumeAnswer> DecodeResumeAnswer(std::string_view nakPayload) {
  if (!IsResumeAnswer(nakPayload)) return std::nullopt;
  std::string_view rest = nakPayload.substr(2);
  size_t nul = rest.find('\0');
  // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so the sum below cannot
  // overflow.
  if (nul == std::string_view::npos || nul == 0 || nul > 19) return std::nullopt;
  ResumeAnswer answer;
  for (char c : rest.substr(0, nul)) {
    if (c < '0' || c > '9') return std::nullopt;
    answer.offset = answer.offset * 10 + static_cast<uint64_t>(c - '0');
  }
  std::string_view tail = rest.substr(nul + 1);
  // The closing NUL after C is optional; an empty tail means no checksums.
  if (tail == std::string_view("C\0", 2) || tail == "C") {
    answer.checksums = true;
  } else if (!tail.empty()) {
    return std::nullopt;
  }
  return answer;
}

}  // namespace korvane::station
