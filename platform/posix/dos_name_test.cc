// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/dos_name.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Runs the 8.3 rules over tables of names and patterns, each row giving the text and the expected
// answer. The trace in each loop names the row that failed, since the checks themselves are shared
// by all rows.
struct CanonicalRow {
  const char* name;
  const char* canonical;  // nullptr: DOS could not hold the name
};

TEST(CanonicalDosName, KeepsWhatDosCouldHoldAndRefusesTheRest) {
  // Letter case and bytes from 0x80 up come back unchanged. The row with '%' is refused for its
  // length, not for that character: its name part has nine characters, one more than fits.
  const CanonicalRow rows[] = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "readme.txt"},
      {"README", "README"},
      {"README.", "README"},
      {"A", "A"},
      {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
      {"X.Y", "X.Y"},
      {"$PK~1!.@#_", "$PK~1!.@#_"},
      {"{A}(B)'&.^-`", "{A}(B)'&.^-`"},
      {"{A}(B)'&%.^-`", nullptr},
      {"\xE4\x80.TXT", "\xE4\x80.TXT"},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {".TXT", nullptr},
      {"ABCDEFGHI", nullptr},
      {"ABCDEFGHI.TXT", nullptr},
      {"README.TEXT", nullptr},
      {"A.B.C", nullptr},
      {"*.TXT", nullptr},
      {"READ?E.TXT", nullptr},
      {"MY FILE", nullptr},
      {"README.TXT ", nullptr},
      {"A\tB", nullptr},
      {"A\x7F", nullptr},
      {"X+Y", nullptr},
      {"X,Y", nullptr},
      {"X;Y", nullptr},
      {"X=Y", nullptr},
      {"X[Y]", nullptr},
      {"X<Y>", nullptr},
      {"X|Y", nullptr},
      {"X\"Y", nullptr},
      {"C:X.TXT", nullptr},
      {"..\\X.TXT", nullptr},
      {"ETC/PASSWD", nullptr},
  };
  for (const CanonicalRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<std::string> canonical = CanonicalDosName(row.name);
    // A null pointer marks a name to be refused. It is tested first because it must not reach the
    // string comparison below.
    if (row.canonical == nullptr) {
      EXPECT_FALSE(canonical.has_value());
    } else {
      // Ends the test here if there is no value, as the next line reads through the optional.
      ASSERT_TRUE(canonical.has_value());
      EXPECT_EQ(*canonical, row.canonical);
    }
  }
}

TEST(IsStoredDosName, RefusesANameWithATrailingDotThatNoStationCanName) {
  EXPECT_TRUE(IsStoredDosName("README.TXT"));
  // Small letters are no reason to refuse a name, since the canonical form keeps the case it is
  // given.
  EXPECT_TRUE(IsStoredDosName("readme"));
  // The canonical form is README without the dot, so it differs from the name on disk.
  EXPECT_FALSE(IsStoredDosName("README."));
  EXPECT_FALSE(IsStoredDosName("longfilename.txt"));
}

TEST(IsDosPattern, AllowsWildcardsWhereANameCharacterMayStand) {
  EXPECT_TRUE(IsDosPattern("*.*"));
  EXPECT_TRUE(IsDosPattern("*"));
  EXPECT_TRUE(IsDosPattern("?"));
  EXPECT_TRUE(IsDosPattern("R?ADME.T*"));
  EXPECT_TRUE(IsDosPattern("README."));
  EXPECT_FALSE(IsDosPattern(""));
  // Wildcards do not make up for a missing name: the part before the dot is empty, so the pattern
  // is refused.
  EXPECT_FALSE(IsDosPattern(".*"));
  EXPECT_FALSE(IsDosPattern("*.*.*"));
  // Refused for the blank after the '*', although a '*' makes the rest of its field count for
  // nothing in a match.
  EXPECT_FALSE(IsDosPattern("* .TXT"));
  EXPECT_FALSE(IsDosPattern("..\\*.TXT"));
  EXPECT_FALSE(IsDosPattern("*.TEXT"));
}

struct MatchRow {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(DosPatternMatches, MatchesNameAndExtensionEachInItsOwnField) {
  // Some rows fail before any comparison: FILE12345 has nine characters and A.B.C two dots, so
  // neither is a valid name, whatever the pattern. "*." acts like "*", since both leave the
  // extension field blank. "R?ADME.TXT" does not match RADME.TXT because the '?' takes the A,
  // which shifts every later letter by one place.
  const MatchRow rows[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},
      {"*.*", "A", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
      {"*.TXT", "README.TXT", true},
      {"*.TXT", "readme.txt", true},
      {"*.txt", "README.TXT", true},
      {"*.TXT", "README.TX", false},
      {"*.TXT", "README", false},
      {"*.T*", "README.TX", true},
      {"*.T*", "README.DOC", false},
      {"README.*", "README.TXT", true},
      {"README.*", "README", true},
      {"README.*", "README1.TXT", false},
      {"README", "README", true},
      {"README", "readme", true},
      {"README", "README.TXT", false},
      {"README.TXT", "README.TXT", true},
      {"README.TXT", "README.TX", false},
      {"?", "A", true},
      {"?", "AB", false},
      {"?", "A.TXT", false},
      {"??", "A", true},
      {"R?ADME.TXT", "README.TXT", true},
      {"R?ADME.TXT", "RADME.TXT", false},
      {"FILE????", "FILE", true},
      {"FILE????", "FILE1234", true},
      {"FILE????", "FILE12345", false},
      {"README.???", "README", true},
      {"README.???", "README.C", true},
      {"A*", "ABCDEFGH", true},
      {"A*", "BCDEFGH", false},
      {"*A", "XYZ", true},  // what follows a '*' in a field does not count
      {"*A.TXT", "B.TXT", true},
      {"*.*", "A.B.C", false},
      {"*.*", "LONGFILENAME.TXT", false},
      {"*.*", "MY FILE", false},
  };
  for (const MatchRow& row : rows) {
    // Both texts go into the trace, as many rows share a pattern or a name.
    SCOPED_TRACE(std::string(row.pattern) + " against " + row.name);
    EXPECT_EQ(DosPatternMatches(row.pattern, row.name), row.matches);
  }
}

TEST(DosUpper, UpperCasesAsciiLettersOnly) {
  // The last byte lies outside ASCII and stays as it is, as do the digit, the dot and the tilde.
  EXPECT_EQ(DosUpper("readMe.txt~1\xE4"), "README.TXT~1\xE4");
}

}  // namespace
}  // namespace korvane
