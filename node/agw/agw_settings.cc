// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_settings.h"

namespace korvane {
namespace {

// A decimal number from min to max, digits only.
bool ParseNumber(std::string_view text, long min, long max, long& value) {
  if (text.empty() || text.size() > 9) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < min || n > max) return false;
  value = n;
  return true;
}

// Appended, not "'" + text: GCC 12 at -O3 warns falsely (-Wrestrict) on a
// literal put before a temporary string.
std::string Quoted(std::string_view text) { return std::string("'").append(text).append("'"); }

bool ApplyNumber(std::string_view key, std::string_view value, long min, long max, long& out,
                 std::string& error) {
  if (ParseNumber(value, min, max, out)) return true;
  error = std::string(key) + " must be a number from " + std::to_string(min) + " to " +
          std::to_string(max) + ", not " + Quoted(value);
  return false;
}

// "appl1" ... "appl8" give 0 ... 7; -1 for any other key.
int ApplIndex(std::string_view key) {
  if (key.size() != 5 || key.substr(0, 4) != "appl") return -1;
  if (key[4] < '1' || key[4] > '8') return -1;
  return key[4] - '1';
}

}  // namespace

bool ApplyAgwSetting(AgwSettings& settings, std::string_view key, std::string_view value,
                     bool& known, std::string& error) {
  known = true;
  long number;
  if (key == "radio-port") {
    if (!ApplyNumber(key, value, 0, 255, number, error)) return false;
    settings.radioPort = static_cast<uint8_t>(number);
    return true;
  }
  if (key == "paclen") {
    if (!ApplyNumber(key, value, 1, kAgwMaxPaclen, number, error)) return false;
    settings.paclen = static_cast<int>(number);
    return true;
  }
  if (key == "maxframe") {
    if (!ApplyNumber(key, value, 1, kAgwMaxMaxframe, number, error)) return false;
    settings.maxframe = static_cast<int>(number);
    return true;
  }
  if (key == "ahead") {
    if (!ApplyNumber(key, value, 0, kAgwMaxAhead, number, error)) return false;
    settings.ahead = static_cast<int>(number);
    return true;
  }
  if (key == "baud") {
    if (!ApplyNumber(key, value, kAgwMinBaud, kAgwMaxBaud, number, error)) return false;
    settings.baud = static_cast<int>(number);
    return true;
  }
  const int index = ApplIndex(key);
  if (index >= 0) {
    StationCall call;
    if (!ParseStationCall(value, call)) {
      error = std::string(key) + " must be a callsign (1 to 6 letters or digits, -SSID 0 to 15), not " +
              Quoted(value);
      return false;
    }
    settings.appl[index] = call;
    return true;
  }
  known = false;
  return true;
}

bool CheckAgwSettings(const AgwSettings& settings, std::string& error) {
  for (const auto& call : settings.appl) {
    if (call) return true;
  }
  error = "link = agw needs the callsign to register: appl1 = CALL (appl2 ... appl8 for further APPL bits)";
  return false;
}

}  // namespace korvane
