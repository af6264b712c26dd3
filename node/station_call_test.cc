// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/station_call.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Pins down which callsign texts are accepted and what they become, then the exact address bytes
// for a short and a full-length call. The first test runs a table of rows through the parser, the
// second compares bytes one by one.
TEST(StationCall, CallsignLinesParseAsTheNodeWouldTakeThem) {
  struct Row {
    const char* text;
    bool ok;
    const char* base;
    int ssid;
  };
  // The refused rows reach different checks: "G4ABC-16" fails the range, "G4ABC-1-2" the digit
  // count because the split is at the first dash, "G4 ABC" the character check since only outer
  // blanks are trimmed.
  const Row rows[] = {
      {"G4ABC", true, "G4ABC", 0},
      {"g4abc", true, "G4ABC", 0},
      {"G4ABC-7", true, "G4ABC", 7},
      {"G4ABC-0", true, "G4ABC", 0},
      {"G4ABC-15", true, "G4ABC", 15},
      {"N0CALL", true, "N0CALL", 0},
      {"A", true, "A", 0},
      {"123456", true, "123456", 0},
      {"  g8bpq-5 ", true, "G8BPQ", 5},
      {"G4ABC-16", false, "", 0},
      {"G4ABC-", false, "", 0},
      {"G4ABC-1a", false, "", 0},
      {"G4ABC-007", false, "", 0},
      {"TOOLONG7", false, "", 0},
      {"", false, "", 0},
      {"-5", false, "", 0},
      {"G4 ABC", false, "", 0},
      {"G4/ABC", false, "", 0},
      {"G4ÄBC", false, "", 0},
      {"G4ABC-1-2", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    StationCall call;
    ASSERT_EQ(ParseStationCall(row.text, call), row.ok);
    // A refused row has no result to compare.
    if (row.ok) {
      EXPECT_EQ(call.base, row.base);
      EXPECT_EQ(call.ssid, row.ssid);
    }
  }
}

TEST(StationCall, AddressIsShiftedCharactersPaddedWithShiftedBlanksThenTheSsid) {
  uint8_t address[7];
  StationAddress(StationCall{"G4ABC", 7}, address);
  // The shift binds tighter than the OR, so the last byte is 0x6E.
  const uint8_t expected[7] = {'G' << 1, '4' << 1, 'A' << 1, 'B' << 1, 'C' << 1, ' ' << 1, 0x60 | 7 << 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(address[i], expected[i]) << i;
  StationAddress(StationCall{"N0CALL", 0}, address);
  EXPECT_EQ(address[5], 'L' << 1) << "a six-character call fills every place";
  EXPECT_EQ(address[6], 0x60);
}

}  // namespace
}  // namespace korvane
