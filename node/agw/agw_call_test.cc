// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_call.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Checks the callsign text for calls built directly, up to SSID 15, and for one that went through
// the parser.
TEST(AgwCall, TextNeverCarriesSsidZero) {
  struct Row {
    StationCall call;
    const char* text;
  };
  const Row rows[] = {
      {{"N0CALL", 0}, "N0CALL"},
      {{"N0CALL", 1}, "N0CALL-1"},
      {{"K1A", 15}, "K1A-15"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(AgwCallText(row.call), row.text);
  }
}

// The parser also upper-cases the base, so the typed text differs from the result in two ways.
TEST(AgwCall, CallsignWrittenWithSsidZeroComesOutWithout) {
  StationCall parsed;
  ASSERT_TRUE(ParseStationCall("n0call-0", parsed));
  EXPECT_EQ(AgwCallText(parsed), "N0CALL");
}

}  // namespace
}  // namespace korvane
