// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/wire_notation.h"

#include <cstdio>
#include <cstdlib>

namespace korvane::station {

namespace {

// Converts between a readable packet notation and raw bytes. Wire walks the notation item by item,
// matching control names against kNames and falling back to hexadecimal, while Hex prints bytes as
// digit pairs so that packets can be compared as text.
struct Name {
  std::string_view text;
  char byte;
};

constexpr Name kNames[] = {{"SOH", 0x01}, {"STX", 0x02}, {"ETX", 0x03}, {"EOT", 0x04}, {"ENQ", 0x05},
                           {"ACK", 0x06}, {"DLE", 0x10}, {"NAK", 0x15}, {"CAN", 0x18}, {"ESC", 0x1b},
                           {"CR", 0x0d}};

}  // namespace

std::string Wire(std::string_view notation) {
  std::string out;
  size_t i = 0;
  while (i < notation.size()) {
    if (notation[i] == ' ') {
      ++i;
      continue;
    }
    // Quoted text is taken before any split at blanks, so the padding inside '       512'
    // survives.
    if (notation[i] == '\'') {
      size_t end = notation.find('\'', i + 1);
      out += notation.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t end = notation.find(' ', i);
    if (end == std::string_view::npos) end = notation.size();
    std::string_view token = notation.substr(i, end - i);
    bool named = false;
    for (const Name& name : kNames) {
      if (token == name.text) {
        out.push_back(name.byte);
        named = true;
      }
    }
    // Names are tried first because strtol would read ACK as the byte AC.
    if (!named) out.push_back(static_cast<char>(std::strtol(std::string(token).c_str(), nullptr, 16)));
    i = end;
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char text[4];
    // Four bytes hold a blank, two digits and the closing NUL.
    std::snprintf(text, sizeof text, out.empty() ? "%02X" : " %02X", c);
    out += text;
  }
  return out;
}

}  // namespace korvane::station
