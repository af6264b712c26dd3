// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/station_call.h"

#include <cctype>

namespace korvane {

namespace {

// Turns typed text into a checked StationCall, and a StationCall into the bytes of an address. The
// parser splits at the first dash and checks both halves before it stores anything. The address
// step checks nothing and relies on a call in the form the parser gives.
constexpr size_t kMaxBase = 6;
constexpr int kMaxSsid = 15;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool ParseStationCall(std::string_view text, StationCall& call) {
  text = Trim(text);
  const size_t dash = text.find('-');
  const std::string_view base = text.substr(0, dash);
  if (base.empty() || base.size() > kMaxBase) return false;
  for (const char c : base) {
    if (!IsAsciiAlnum(c)) return false;
  }
  int ssid = 0;
  if (dash != std::string_view::npos) {
    const std::string_view digits = text.substr(dash + 1);
    // Two digits at most keep ssid under 100 before the range check; "07" passes as 7, "007" does
    // not.
    if (digits.empty() || digits.size() > 2) return false;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      ssid = ssid * 10 + (c - '0');
    }
    if (ssid > kMaxSsid) return false;
  }
  // Reached only when every check has passed, so a refused text leaves call as it was.
  call.base.clear();
  for (const char c : base) call.base.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  call.ssid = ssid;
  return true;
}

void StationAddress(const StationCall& call, uint8_t address[7]) {
  for (size_t i = 0; i < kMaxBase; ++i) {
    const char c = i < call.base.size() ? call.base[i] : ' ';
    address[i] = static_cast<uint8_t>(static_cast<uint8_t>(c) << 1);
  }
  // SSID 7 gives 0x60 | 0x0E = 0x6E.
  address[6] = static_cast<uint8_t>(0x60 | (call.ssid << 1));
}

}  // namespace korvane
