/*
 * Checks how AGW callsigns are read from text, written back as text and packed into address
 * octets. ParseAgwCall turns text into an upper-case base and an SSID from 0 to 15; AgwCallText
 * and AgwCallAddress take such a value the other way. The tests call these functions directly, so
 * they need no link or TNC.
 */
#include "node/agw_call.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(AgwCall, ParsesCallsignsWithAndWithoutSsid) {
  struct Row {
    const char* text;
    const char* base;
    int ssid;
  };
  const Row rows[] = {
      {"G4ABC", "G4ABC", 0},  {"g4abc-7", "G4ABC", 7}, {"PA3XYZ-15", "PA3XYZ", 15},
      {"K1A-0", "K1A", 0},    {"N0CALL-05", "N0CALL", 5}, {"X", "X", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    AgwCall call;
    ASSERT_TRUE(ParseAgwCall(row.text, call));
    EXPECT_EQ(call.base, row.base);
    EXPECT_EQ(call.ssid, row.ssid);
  }
}

TEST(AgwCall, RefusesWhatIsNoCallsign) {
  const char* rows[] = {"",        "-1",     "TOOLONG", "G4ABC-",  "G4ABC-16", "G4ABC-123",
                        "G4 ABC",  "G4ABC ", "G4/ABC",  "G4ABC-1-2", "G4ABC-x", "G4ABC-+1"};
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    // The preset value shows that a refusal leaves the output alone, even when the base was good
    // and only the SSID failed, as in G4ABC-16.
    AgwCall call{"KEEP", 3};
    EXPECT_FALSE(ParseAgwCall(text, call));
    EXPECT_EQ(call, (AgwCall{"KEEP", 3}));
  }
}

TEST(AgwCall, TextNeverCarriesSsidZero) {
  EXPECT_EQ(AgwCallText({"N0CALL", 0}), "N0CALL");
  EXPECT_EQ(AgwCallText({"N0CALL", 1}), "N0CALL-1");
  EXPECT_EQ(AgwCallText({"K1A", 15}), "K1A-15");
  AgwCall parsed;
  ASSERT_TRUE(ParseAgwCall("n0call-0", parsed));
  EXPECT_EQ(AgwCallText(parsed), "N0CALL");
}

TEST(AgwCall, AddressIsShiftedBlankPaddedWithSsidOctetLast) {
  uint8_t address[7];
  AgwCallAddress({"G4ABC", 0}, address);
  // Each character moves up one bit, so 'G' (0x47) becomes 0x8E, and a shifted blank fills the
  // sixth octet.
  const uint8_t g4abc[7] = {'G' << 1, '4' << 1, 'A' << 1, 'B' << 1, 'C' << 1, ' ' << 1, 0x60};
  EXPECT_EQ(0, memcmp(address, g4abc, 7));
  AgwCallAddress({"PA3XYZ", 7}, address);
  // The last octet is 0x60 with the SSID shifted up one bit: 7 gives 0x60 | 0x0E.
  const uint8_t pa3xyz[7] = {'P' << 1, 'A' << 1, '3' << 1, 'X' << 1, 'Y' << 1, 'Z' << 1, 0x6E};
  EXPECT_EQ(0, memcmp(address, pa3xyz, 7));
  AgwCallAddress({"K1A", 15}, address);
  EXPECT_EQ(address[3], ' ' << 1);
  EXPECT_EQ(address[6], 0x7E);
}

}  // namespace
}  // namespace korvane
