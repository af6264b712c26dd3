// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_extensions.h"

#include <gtest/gtest.h>

#include "tests/support/local_time_for_tests.h"
#include "tools/korvane-station/wire_notation.h"

namespace korvane::station {
namespace {

using korvane::test_support::LocalTime;

// Checks the extension fields against worked values, both as numbers and as packet bytes. The
// tables pair an input with its expected result, and an empty optional marks input that must be
// rejected. Wire spells payloads with embedded NULs, which plain literals would cut short.
TEST(DataChecksum, IsTheSumOfTheBytesModulo256) {
  EXPECT_EQ(DataChecksum(""), 0);
  // 'a' is 0x61 and 'b' is 0x62, which add up to 0xC3.
  EXPECT_EQ(DataChecksum("ab"), 0xC3);
  // 0xFF + 0x02 = 0x101, of which the low byte 0x01 stays.
  EXPECT_EQ(DataChecksum(Wire("FF 02")), 0x01);
  EXPECT_EQ(DataChecksum(std::string(256, '\x01')), 0x00);
}

TEST(DosDateTime, GivesTheDateWordThenTheTimeWordInLocalTime) {
  struct Row {
    std::time_t when;
    const char* field;
  };
  const Row rows[] = {
      // 2025-01-15: (45 << 9) | (1 << 5) | 15; 12:34:56: (12 << 11) | (34 << 5) | 28
      {LocalTime(2025, 1, 15, 12, 34, 56), "5A2F645C"},
      {LocalTime(1980, 1, 1, 0, 0, 0), "00210000"},
      {LocalTime(1980, 1, 1, 0, 0, 1), "00210000"},  // two-second steps
      {LocalTime(1970, 6, 1, 12, 0, 0), "00210000"},  // before the words' range
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    // Comparing the text covers DateFieldText too, including its leading zeros.
    EXPECT_EQ(DateFieldText(DosDateTime(row.when)), row.field);
  }
}

TEST(DateField, IsReadAsHexDigitsWithBlanksAsZeros) {
  struct Row {
    const char* text;
    std::optional<uint32_t> value;
  };
  // A blank in the middle counts as a zero digit, yet blanks alone are no value. The last row has
  // nine digits, one more than the field allows.
  const Row rows[] = {
      {"5A2F645C", 0x5A2F645C}, {"5a2f645c", 0x5A2F645C}, {" 5a8  8c", 0x05A8008C}, {"21", 0x21},
      {"", std::nullopt},       {"        ", std::nullopt}, {"5A2F645G", std::nullopt},
      {"5A2F645C0", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseDateField(row.text), row.value);
  }
}

TEST(ResumeAnswer, IsEncodedAsStationProgramsSendIt) {
  // The length 0A is 10: 'R' and NUL, five digits and NUL, then 'C' and NUL.
  EXPECT_EQ(Hex(EncodeResumeAnswer(51200, true)), Hex(Wire("NAK 0A 52 00 '51200' 00 43 00")));
  // Without checksums the packet stops after the offset's NUL: 2 + 1 + 1 = 4 bytes.
  EXPECT_EQ(Hex(EncodeResumeAnswer(7, false)), Hex(Wire("NAK 04 52 00 '7' 00")));
}

TEST(ResumeAnswer, IsDecodedOnlyWhenWellFormed) {
  struct Row {
    const char* name;
    std::string payload;
    bool isResume;
    std::optional<uint64_t> offset;
    bool checksums;
  };
  const Row rows[] = {
      {"with C", Wire("52 00 '51200' 00 43 00"), true, 51200, true},
      {"without C", Wire("52 00 '0' 00"), true, 0, false},
      {"C without its NUL", Wire("52 00 '9' 00 43"), true, 9, true},
      {"no digits", Wire("52 00 00"), true, std::nullopt, false},
      {"not digits", Wire("52 00 'abc' 00"), true, std::nullopt, false},
      {"no NUL after the length", Wire("52 00 '123'"), true, std::nullopt, false},
      {"something else after", Wire("52 00 '12' 00 'X' 00"), true, std::nullopt, false},
      {"a refusal", Wire("'Rejected'"), false, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the 'R' NUL prefix decides this, so malformed answers are still told apart from a plain
    // refusal.
    EXPECT_EQ(IsResumeAnswer(row.payload), row.isResume);
    std::optional<ResumeAnswer> answer = DecodeResumeAnswer(row.payload);
    // Fatal on a mismatch, because the row's offset is dereferenced below whenever an answer
    // exists.
    ASSERT_EQ(answer.has_value(), row.offset.has_value());
    if (!answer) continue;
    EXPECT_EQ(answer->offset, *row.offset);
    EXPECT_EQ(answer->checksums, row.checksums);
  }
}

}  // namespace
}  // namespace korvane::station
