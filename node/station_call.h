// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

/// A station's callsign as the node reports it: 1 to 6 upper-case letters
/// or digits, and an SSID 0 to 15.
struct StationCall {
  std::string base;
  int ssid = 0;

  bool operator==(const StationCall&) const = default;
};

/// Reads "CALL" or "CALL-n" (letters in either case, n 0 to 15, blanks
/// around it ignored); false for anything else.
bool ParseStationCall(std::string_view text, StationCall& call);

/// The seven bytes of an AX.25 address: the six characters padded with
/// blanks, each shifted left one bit, then the SSID byte 0x60 | SSID << 1.
void StationAddress(const StationCall& call, uint8_t address[7]);

}  // namespace korvane
