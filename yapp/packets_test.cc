// SPDX-License-Identifier: GPL-2.0-or-later
#include "yapp/packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/station_transcript.h"

namespace korvane {
namespace {

using testing::Bytes;

// Checks the packet builders byte for byte and the parsers against tables of good and broken
// payloads. Each case stands alone: it builds or parses in local buffers and compares with bytes
// written out by hand. Expected bytes are given in transcript notation or as strings with an
// explicit length, because the NULs between fields would otherwise end them early. The buffers
// have the maximum sizes that packets.h promises to be enough.
std::string Header(const char* name, int64_t size) {
  uint8_t packet[kHeaderPacketMax];
  const size_t length = BuildHeaderPacket(name, size, packet);
  return std::string(reinterpret_cast<const char*>(packet), length);
}

// The length byte 0x16 is 22: ten for the name, ten for the size text and a NUL after each. With
// SOH and the length byte itself that makes 24.
TEST(HeaderPacket, ReadmeOf512BytesIsTheTwentyFourBytePacket) {
  const std::string packet = Header("README.TXT", 512);
  EXPECT_EQ(packet.size(), 24u);
  EXPECT_EQ(packet, Bytes("SOH 16 'README.TXT' 00 '       512' 00"));
}

TEST(HeaderPacket, SizeTextIsTenWideAndWiderOnlyPastTenDigits) {
  struct Row {
    const char* name;
    int64_t size;
    const char* packet;
  };
  const Row rows[] = {
      {"empty file", 0, "SOH 0D 'A' 00 '         0' 00"},
      {"ten digits", 9999999999, "SOH 0D 'A' 00 '9999999999' 00"},
      {"eleven digits", 12345678901, "SOH 0E 'A' 00 '12345678901' 00"},
      {"past 32 bits", 5000000000, "SOH 0D 'A' 00 '5000000000' 00"},
      {"twelve-character name", 1, "SOH 18 'VERYLONG.TEX' 00 '         1' 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row with size 1 is the one for the long name, so no other row may use that size. Its
    // length byte is 0x18, or 12 + 1 + 10 + 1.
    const std::string name = row.size == 1 ? "VERYLONG.TEX" : "A";
    EXPECT_EQ(testing::Escaped(Header(name.c_str(), row.size)), testing::Escaped(Bytes(row.packet)));
  }
}

TEST(HeaderPacket, LengthByteCountsEveryByteAfterIt) {
  for (int64_t size : {int64_t{0}, int64_t{7}, int64_t{123456789012345}}) {
    const std::string packet = Header("X.Y", size);
    // char may be signed, so the length byte is made unsigned before it is compared with a size.
    EXPECT_EQ(static_cast<uint8_t>(packet[1]), packet.size() - 2);
  }
}

TEST(HeaderSize, ReadsTheSizeTextAfterTheFirstNul) {
  struct Row {
    const char* name;
    // The lengths are counted by hand and must match the literals. A literal is split after \0
    // where a digit follows, as "\0640" would be read as the octal character \064 and a '0'.
    std::string payload;
    int64_t size;
  };
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  const Row rows[] = {
      {"blank-padded size as we send it", std::string("DATA.BIN\0       512\0", 20), 512},
      {"all white space before it is skipped", std::string("X\0 \t\r\n\v\f42", 10), 42},
      {"digits end at the first other byte", std::string("X\0" "640abc\0" "77", 11), 640},
      {"fields after the size are ignored", std::string("X\0" "9\0" "1234\0", 9), 9},
      {"no digits give 0", std::string("X\0abc", 5), 0},
      {"nothing after the NUL gives 0", std::string("X\0", 2), 0},
      {"no NUL at all gives 0", "NAME1234", 0},
      {"a plus sign", std::string("X\0+7", 4), 7},
      {"a minus sign", std::string("X\0-5", 4), -5},
      {"past 32 bits", std::string("X\0" "3000000000", 12), 3000000000},
      {"too many digits saturate", std::string("X\0" "99999999999999999999999", 25), kMost},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HeaderSize(reinterpret_cast<const uint8_t*>(row.payload.data()), row.payload.size()),
              row.size);
  }
}

TEST(HeaderSize, ReadsNothingBeyondThePayload) {
  // The digits lie in the buffer but past the payload's length.
  const std::string buffer("X\0" "123", 5);
  EXPECT_EQ(HeaderSize(reinterpret_cast<const uint8_t*>(buffer.data()), 2), 0);
  // With one more byte allowed, only the '1' is read, although "23" follows in the buffer.
  EXPECT_EQ(HeaderSize(reinterpret_cast<const uint8_t*>(buffer.data()), 3), 1);
}

TEST(ResumeAnswer, ReadsTheLengthAndTheChecksumFlagAndNothingElse) {
  // The malformed rows each break one rule after the 'R' NUL: no digits, no NUL after the digits,
  // a blank before them, a 'C' without its NUL, another letter, and a number too large for 64
  // bits. Without that NUL, "R" alone is a refusal, not a malformed answer.
  struct Row {
    std::string payload;
    ResumeAnswer answer;
    int64_t offset;
    bool checksums;
  } rows[] = {
      {std::string("R\0" "51200\0" "C\0", 10), ResumeAnswer::kResume, 51200, true},
      {std::string("R\0" "0\0", 4), ResumeAnswer::kResume, 0, false},
      {std::string("Refused"), ResumeAnswer::kNone, 0, false},
      {std::string("R"), ResumeAnswer::kNone, 0, false},
      {std::string(""), ResumeAnswer::kNone, 0, false},
      {std::string("R\0\0", 3), ResumeAnswer::kMalformed, 0, false},
      {std::string("R\0" "12", 4), ResumeAnswer::kMalformed, 0, false},
      {std::string("R\0" " 12\0", 6), ResumeAnswer::kMalformed, 0, false},
      {std::string("R\0" "12\0" "C", 6), ResumeAnswer::kMalformed, 0, false},
      {std::string("R\0" "12\0" "D\0", 7), ResumeAnswer::kMalformed, 0, false},
      {std::string("R\0" "99999999999999999999\0", 23), ResumeAnswer::kMalformed, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    // Starts at a value no row expects, so the row with offset 0 shows that the parser really
    // wrote it.
    int64_t offset = -1;
    bool checksums = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.payload.data());
    EXPECT_EQ(ParseResumeAnswer(bytes, row.payload.size(), offset, checksums), row.answer);
    // The outputs carry a meaning only with kResume, so they are not compared for the other
    // answers.
    if (row.answer == ResumeAnswer::kResume) {
      EXPECT_EQ(offset, row.offset);
      EXPECT_EQ(checksums, row.checksums);
    }
  }
}

TEST(ResumeAnswer, TheServersOwnCountsEveryByteAfterItsLength) {
  uint8_t packet[kResumePacketMax];
  // The builder runs while the string's arguments are evaluated, so packet is filled before the
  // string copies it. The length byte 0x0a counts "R" NUL, "51200" NUL and "C" NUL: 2 + 6 + 2.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), BuildResumePacket(51200, true, packet)),
            std::string("\x15\x0a" "R\0" "51200\0" "C\0", 12));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), BuildResumePacket(7, false, packet)),
            std::string("\x15\x04" "R\0" "7\0", 6));
}

TEST(HeaderDate, ReadsEightHexDigitsWithBlanksAsZerosAndTellsAFieldFromNone) {
  // hasField and valid differ where text is present but is no date, such as nine digits or an 'X'
  // among them. An empty field and a missing second NUL both count as no field.
  struct Row {
    std::string payload;
    bool hasField;
    bool valid;
    DosDateTime date;
  } rows[] = {
      {std::string("A\0" "1\0" "586F6DAF\0", 13), true, true, {0x586F, 0x6DAF}},
      {std::string("A\0" "1\0" "586f6daf", 12), true, true, {0x586F, 0x6DAF}},
      {std::string("A\0" "1\0" " 86F 1AF\0", 13), true, true, {0x086F, 0x01AF}},
      {std::string("A\0" "1\0" "6DAF\0", 9), true, true, {0, 0x6DAF}},
      {std::string("A\0" "1\0" "586F6DAF0\0", 14), true, false, {}},
      {std::string("A\0" "1\0" "5X6F6DAF\0", 13), true, false, {}},
      {std::string("A\0" "1\0", 4), false, false, {}},
      {std::string("A\0" "1\0\0", 5), false, false, {}},
      {std::string("A\0" "1", 3), false, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    // Starts out wrong on purpose, so HeaderDate must set it even when it returns false.
    bool hasField = !row.hasField;
    DosDateTime date;
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.payload.data());
    EXPECT_EQ(HeaderDate(bytes, row.payload.size(), hasField, date), row.valid);
    EXPECT_EQ(hasField, row.hasField);
    if (row.valid) {
      EXPECT_EQ(date.date, row.date.date);
      EXPECT_EQ(date.time, row.date.time);
    }
  }
}

TEST(HeaderPacket, ADateMakesTheThirdFieldAndNoFourth) {
  uint8_t packet[kHeaderPacketMax];
  const size_t length = BuildHeaderPacket("README.TXT", 512, DosDateTime{0x586F, 0x6DAF}, packet);
  // The length byte 0x1f is 31: the 22 of the header without a date, plus eight digits and their
  // NUL. The total of 33 leaves no room for a fourth field.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), length),
            std::string("\x01\x1f" "README.TXT\0" "       512\0" "586F6DAF\0", 33));
}

}  // namespace
}  // namespace korvane
