#include "yapp/packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "yapp/station_transcript.h"

namespace korvane {
namespace {

using testing::Bytes;

std::string Header(const char* name, int64_t size) {
  uint8_t packet[kHeaderPacketMax];
  const size_t length = BuildHeaderPacket(name, size, packet);
  return std::string(reinterpret_cast<const char*>(packet), length);
}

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
    const std::string name = row.size == 1 ? "VERYLONG.TEX" : "A";
    EXPECT_EQ(testing::Escaped(Header(name.c_str(), row.size)), testing::Escaped(Bytes(row.packet)));
  }
}

TEST(HeaderPacket, LengthByteCountsEveryByteAfterIt) {
  for (int64_t size : {int64_t{0}, int64_t{7}, int64_t{123456789012345}}) {
    const std::string packet = Header("X.Y", size);
    EXPECT_EQ(static_cast<uint8_t>(packet[1]), packet.size() - 2);
  }
}

TEST(HeaderSize, ReadsTheSizeTextAfterTheFirstNul) {
  struct Row {
    const char* name;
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
  EXPECT_EQ(HeaderSize(reinterpret_cast<const uint8_t*>(buffer.data()), 3), 1);
}

}  // namespace
}  // namespace korvane
