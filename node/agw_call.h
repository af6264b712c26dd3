#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

/// An AX.25 station name: 1 to 6 upper-case letters or digits and an SSID 0 to 15.
struct AgwCall {
  std::string base;
  int ssid = 0;

  bool operator==(const AgwCall&) const = default;
};

/// Reads "CALL" or "CALL-n" (letters in either case, n 0 to 15, no blanks);
/// false for anything else.
bool ParseAgwCall(std::string_view text, AgwCall& call);

/// The text AGW servers use: "CALL" for SSID 0 (never "CALL-0"), else "CALL-n".
/// Dire Wolf compares these texts, so this one form is written everywhere.
std::string AgwCallText(const AgwCall& call);

/// The seven address bytes: six characters blank-padded, each shifted left
/// one bit, then 0x60 | (SSID << 1).
void AgwCallAddress(const AgwCall& call, uint8_t address[7]);

}  // namespace korvane
