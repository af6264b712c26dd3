// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/callsign_pattern.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Both columns go through their own parsers, so the rows cover the folding of case (g4abc-7) and
// of leading zeros (G4ABC-07) as well as the match itself. Several rows are near misses, such as
// G4ABC-1 against G4ABC-11, which a prefix comparison would wrongly accept.
TEST(CallsignPatterns, PatternsMatchCallsignsAsTheSysopWroteThem) {
  struct Row {
    const char* patterns;
    const char* call;
    bool matches;
  };
  const Row rows[] = {
      {"G4ABC-7", "G4ABC-7", true},
      {"G4ABC-7", "G4ABC", false},
      {"G4ABC-1", "G4ABC-11", false},
      {"G4ABC", "G4ABC", true},
      {"G4ABC", "G4ABC-15", true},
      {"G4ABC", "G4ABCD", false},
      {"G4ABC", "XG4ABC", false},
      {"g4abc-7", "G4ABC-7", true},
      {"G4ABC-0", "G4ABC", true},
      {"G4ABC-0", "G4ABC-1", false},
      {"G4ABC-07", "G4ABC-7", true},
      {"*", "N0CALL-3", true},
      {"G4*", "G4ABC-2", true},
      {"G4*", "G4", true},
      {"G4*", "M0ABC", false},
      {"*ABC", "G4ABC", true},
      {"G?ABC", "G4ABC", true},
      {"G?ABC", "G44ABC", false},
      {"G4ABC-?", "G4ABC-9", true},
      {"G4ABC-?", "G4ABC-10", false},
      {"G4ABC-1?", "G4ABC-12", true},
      {"G4ABC-1?", "G4ABC-1", false},
      {"G4ABC-*", "G4ABC", true},
      {"M0AAA G4ABC", "G4ABC-1", true},
      {"M0AAA,G4ABC", "G4ABC-1", true},
      {" M0AAA , , G4ABC-2 ", "G4ABC-2", true},
      {"M0AAA, G4ABC-2", "G4ABC-3", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.patterns) + " / " + row.call);
    CallsignPatterns patterns;
    std::string why;
    ASSERT_TRUE(patterns.Parse(row.patterns, why)) << why;
    StationCall call;
    ASSERT_TRUE(ParseStationCall(row.call, call));
    EXPECT_EQ(patterns.Matches(call), row.matches);
  }
}

// The row with M0AAA in front shows that one bad word fails the whole list and that the message
// names that word, not the good one before it.
TEST(CallsignPatterns, APatternThatCanMatchNoCallsignIsAFaultNamingIt) {
  struct Row {
    const char* patterns;
    const char* why;
  };
  // Starts with the closing quote: each row supplies the opening quote and the word, and the two
  // joined make the full message.
  const char kRule[] = "' can match no callsign (1 to 6 letters or digits, optional -SSID 0 to 15, * and ?)";
  const Row rows[] = {
      {"G4ABCDE", "'G4ABCDE"},
      {"G4ABC-16", "'G4ABC-16"},
      {"G4ABC-2?", "'G4ABC-2?"},
      {"G4ABC-", "'G4ABC-"},
      {"-5", "'-5"},
      {"G4ABC-A", "'G4ABC-A"},
      {"G4ABC-1-2", "'G4ABC-1-2"},
      {"G4/ABC", "'G4/ABC"},
      {"M0AAA ??????? ", "'???????"},
      {"G4ABC;", "'G4ABC;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.patterns);
    CallsignPatterns patterns;
    std::string why;
    // A good pattern goes in first, so that the refused parse has something it could spoil.
    ASSERT_TRUE(patterns.Parse("M0KEEP", why));
    EXPECT_FALSE(patterns.Parse(row.patterns, why));
    EXPECT_EQ(why, std::string(row.why) + kRule);
    StationCall kept;
    ASSERT_TRUE(ParseStationCall("M0KEEP", kept));
    EXPECT_TRUE(patterns.Matches(kept)) << "a fault leaves the patterns as they were";
  }
  CallsignPatterns patterns;
  std::string why;
  // Separators alone give no words, so this reaches the message for an empty list, which has no
  // pattern to name.
  EXPECT_FALSE(patterns.Parse(" , ", why));
  EXPECT_EQ(why, "needs one or more callsign patterns");
}

}  // namespace
}  // namespace korvane
