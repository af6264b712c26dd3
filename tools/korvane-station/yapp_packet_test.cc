// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/korvane-station/wire_notation.h"

namespace korvane::station {
namespace {

// Checks packet parsing and encoding byte for byte, with Wire spelling the packets. ParseAll feeds
// a stream to a fresh parser and collects each completed packet, so a count check also shows
// whether packets were split at the right places. Several streams end with a control packet to
// prove that the parser found the boundary before it. The encoder tests compare Hex text, which
// makes a mismatch readable.
std::vector<Packet> ParseAll(std::string_view bytes) {
  PacketParser parser;
  std::vector<Packet> packets;
  for (char c : bytes) {
    if (std::optional<Packet> p = parser.Feed(static_cast<uint8_t>(c))) packets.push_back(*p);
  }
  return packets;
}

TEST(PacketParser, ControlPacketsCarryTheirCode) {
  struct Row {
    const char* wire;
    uint8_t lead;
    uint8_t code;
  };
  // EOT 00 shows that a zero code still completes a packet.
  for (const Row& row : {Row{"ENQ 01", kEnq, 1}, Row{"ENQ 02", kEnq, 2}, Row{"ACK 05", kAck, 5},
                         Row{"ETX 01", kEtx, 1}, Row{"EOT 00", kEot, 0}}) {
    SCOPED_TRACE(row.wire);
    std::vector<Packet> packets = ParseAll(Wire(row.wire));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].lead, row.lead);
    EXPECT_EQ(packets[0].code, row.code);
    EXPECT_TRUE(packets[0].payload.empty());
  }
}

TEST(PacketParser, StxWithLengthZeroCarries256Bytes) {
  std::string data(256, 'x');
  // The ETX after the data proves that exactly 256 bytes were taken: one fewer or one more would
  // spoil the second packet.
  std::vector<Packet> packets = ParseAll(Wire("STX 00") + data + Wire("ETX 01"));
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].payload, data);
  EXPECT_TRUE(packets[1].Is(kEtx, 1));
}

TEST(PacketParser, StxWithLengthOneCarriesOneByte) {
  // FF is no known lead byte, but inside a payload it must pass as plain data.
  std::vector<Packet> packets = ParseAll(Wire("STX 01 FF ACK 02"));
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].payload, "\xff");
  EXPECT_TRUE(packets[1].Is(kAck, 2));
}

TEST(PacketParser, PayloadPacketsOtherThanStxWithLengthZeroAreEmpty) {
  // Each 00 is a length that ends its packet at once. If one were read as 256, the leads after it
  // would vanish into a payload.
  std::vector<Packet> packets = ParseAll(Wire("SOH 00 NAK 00 CAN 00 DLE 00 ACK 01"));
  ASSERT_EQ(packets.size(), 5u);
  EXPECT_EQ(packets[0].lead, kSoh);
  EXPECT_EQ(packets[1].lead, kNak);
  EXPECT_EQ(packets[2].lead, kCan);
  EXPECT_EQ(packets[3].lead, kDle);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(packets[i].payload.empty());
  EXPECT_TRUE(packets[4].Is(kAck, 1));
}

TEST(PacketParser, NakCarriesItsReasonText) {
  // 0x11 is 17, the number of characters in the text with its blanks.
  std::vector<Packet> packets = ParseAll(Wire("NAK 11 'Out Of Disc Space'"));
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].payload, "Out Of Disc Space");
}

TEST(PacketParser, AnUnknownLeadByteIsAPacketOfItsOwn) {
  // None of these values is a lead byte that the parser knows; 0x00 and 0xFF are the two ends of
  // the range.
  for (uint8_t lead : {0x00, 0x07, 0x11, 0xFF}) {
    SCOPED_TRACE(lead);
    // The braces build a string of one character, so 0x00 gives one byte and not an empty string.
    std::string bytes{static_cast<char>(lead)};
    std::vector<Packet> packets = ParseAll(bytes + Wire("ACK 01"));
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].lead, lead);
    EXPECT_FALSE(packets[0].IsKnown());
    // The parser is back at a lead byte after the unknown one, without skipping anything.
    EXPECT_TRUE(packets[1].Is(kAck, 1));
  }
}

TEST(PacketParser, APacketIsPendingUntilItsLastByte) {
  PacketParser parser;
  std::string bytes = Wire("SOH 03 'A' 00 'B'");
  // Stops one byte short, so the first four of the five bytes must each leave the packet pending.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    EXPECT_FALSE(parser.Feed(static_cast<uint8_t>(bytes[i])));
    EXPECT_TRUE(parser.InPacket());
  }
  std::optional<Packet> packet = parser.Feed(static_cast<uint8_t>(bytes.back()));
  ASSERT_TRUE(packet);
  // The length 3 is given because the NUL inside the literal would otherwise end it after 'A'.
  EXPECT_EQ(packet->payload, std::string("A\0B", 3));
  EXPECT_FALSE(parser.InPacket());
}

TEST(PacketParser, UnderYappCADataPacketEndsWithItsChecksum) {
  PacketParser parser;
  parser.ExpectChecksums(true);
  std::vector<Packet> packets;
  // The first checksum is 0x61 + 0x62 = 0xC3. The second is 256 times 0x78, a multiple of 256,
  // hence 00. The 00 after the x's is therefore a checksum and not a lead byte.
  for (char c : Wire("STX 02 'ab' C3 STX 00") + std::string(256, 'x') + Wire("00 ETX 01 NAK 02 'No'")) {
    if (std::optional<Packet> p = parser.Feed(static_cast<uint8_t>(c))) packets.push_back(*p);
  }
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].payload, "ab");
  EXPECT_EQ(packets[0].checksum, 0xC3);
  EXPECT_EQ(packets[1].payload, std::string(256, 'x'));
  EXPECT_EQ(packets[1].checksum, 0x00);
  EXPECT_TRUE(packets[2].Is(kEtx, 1));
  EXPECT_EQ(packets[3].payload, "No");  // only data packets carry one
  // The expectation of checksums is still on here, so the NAK shows that it applies to STX alone.
  EXPECT_FALSE(packets[3].checksum);
}

TEST(PacketEncoding, YappCDataCarriesTheSumOfItsBytes) {
  EXPECT_EQ(Hex(EncodeData("ab", true)), Hex(Wire("STX 02 'ab' C3")));
  // 256 times 0x80 is 0x8000, whose low byte is 00. The length byte is 00 as well, here standing
  // for 256.
  EXPECT_EQ(Hex(EncodeData(std::string(256, '\x80'), true)), Hex(Wire("STX 00") + std::string(256, '\x80') + Wire("00")));
  // By default no checksum byte is added.
  EXPECT_EQ(Hex(EncodeData("ab")), Hex(Wire("STX 02 'ab'")));
}

TEST(PacketEncoding, HeaderWithTheDateHasExactlyThreeFields) {
  // 0x1B is 27: the name's 6 bytes, the size's 10 and the date's 8, each with a NUL.
  EXPECT_EQ(Hex(EncodeHeader("UP.BIN", 300, 0x5A8F6C21)),
            Hex(Wire("SOH 1B 'UP.BIN' 00 '       300' 00 '5A8F6C21' 00")));
}

TEST(PacketEncoding, HeaderOfA512ByteReadmeIsTwentyFourBytes) {
  std::string header = EncodeHeader("README.TXT", 512);
  EXPECT_EQ(Hex(header), Hex(Wire("SOH 16 'README.TXT' 00 '       512' 00")));
  // The payload is 10 + 1 + 10 + 1 = 22 bytes, sent as 0x16, and the lead and length bytes make
  // 24.
  EXPECT_EQ(header.size(), 24u);
}

TEST(PacketEncoding, HeaderOfAnEmptyFileHasNineBlanksAndZero) {
  // 0x11 is 17: five for the name, ten for the padded size and two NULs.
  EXPECT_EQ(Hex(EncodeHeader("E.BIN", 0)), Hex(Wire("SOH 11 'E.BIN' 00 '         0' 00")));
}

TEST(PacketEncoding, DataLengthByteIsZeroFor256Bytes) {
  struct Row {
    size_t size;
    uint8_t lengthByte;
  };
  // 255 and 256 lie on either side of the point where the length byte wraps to 0.
  for (const Row& row : {Row{1, 1}, Row{255, 255}, Row{256, 0}}) {
    SCOPED_TRACE(row.size);
    std::string packet = EncodeData(std::string(row.size, 'a'));
    // Fatal, because the next lines index the packet.
    ASSERT_EQ(packet.size(), row.size + 2);
    EXPECT_EQ(static_cast<uint8_t>(packet[0]), kStx);
    EXPECT_EQ(static_cast<uint8_t>(packet[1]), row.lengthByte);
  }
}

TEST(PacketEncoding, ControlAndTextPackets) {
  EXPECT_EQ(Hex(EncodeControl(kAck, 5)), Hex(Wire("ACK 05")));
  // With an empty text the length byte is still sent.
  EXPECT_EQ(Hex(EncodeWithText(kCan, "")), Hex(Wire("CAN 00")));
  EXPECT_EQ(Hex(EncodeWithText(kNak, "No")), Hex(Wire("NAK 02 'No'")));
}

TEST(HeaderDecoding, ReadsNameAndBlankPaddedSize) {
  struct Row {
    const char* name;
    std::string payload;
    std::string fileName;
    std::optional<uint64_t> size;
  };
  // The size is read leniently: blanks are skipped and reading stops at the first character that
  // is no digit. 5000000000 is beyond 32 bits, so the size must be held in 64.
  const Row rows[] = {
      {"server form", Wire("'README.TXT' 00 '       512' 00"), "README.TXT", 512},
      {"plain size", Wire("'A' 00 '7' 00"), "A", 7},
      {"fields after the size ignored", Wire("'A' 00 '12' 00 '99' 00"), "A", 12},
      {"digits stop at a letter", Wire("'A' 00 '12kB' 00"), "A", 12},
      {"no digits", Wire("'A' 00 'x' 00"), "A", std::nullopt},
      {"no NUL at all", Wire("'NAME'"), "NAME", std::nullopt},
      {"large size", Wire("'BIG' 00 '5000000000' 00"), "BIG", 5000000000ull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HeaderInfo info = DecodeHeader(row.payload);
    EXPECT_EQ(info.name, row.fileName);
    EXPECT_EQ(info.size, row.size);
  }
}

TEST(HeaderDecoding, ADateFieldIsReadWhenItHoldsHexDigits) {
  struct Row {
    const char* name;
    std::string payload;
    std::optional<uint32_t> date;
  };
  // In "two fields" and "empty third field" the date text is empty, and "today" fails at its first
  // letter. The row without a closing NUL still counts as dated.
  const Row rows[] = {
      {"dated", Wire("'A' 00 '12' 00 '5A8F6C21' 00"), 0x5A8F6C21},
      {"no closing NUL", Wire("'A' 00 '12' 00 '5A8F6C21'"), 0x5A8F6C21},
      {"space padded", Wire("'A' 00 '      12' 00 ' 5a8  8c' 00"), 0x05A8008C},
      {"two fields", Wire("'A' 00 '12' 00"), std::nullopt},
      {"empty third field", Wire("'A' 00 '12' 00 00"), std::nullopt},
      {"not hex", Wire("'A' 00 '12' 00 'today' 00"), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HeaderInfo info = DecodeHeader(row.payload);
    // Each row announces 12, so a missing or unreadable date must leave the size intact.
    EXPECT_EQ(info.size, 12u);
    EXPECT_EQ(info.date, row.date);
  }
}

TEST(PacketDescription, NamesLeadAndCode) {
  EXPECT_EQ(Describe(Packet{kAck, 2, {}}), "ACK 02");
  // The payload "x" is not shown, since only control packets add a second part to the name.
  EXPECT_EQ(Describe(Packet{kCan, 0, "x"}), "CAN");
  EXPECT_EQ(Describe(Packet{0x41, 0, {}}), "byte 0x41");
}

}  // namespace
}  // namespace korvane::station
