// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_frame.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Checks the AGW encoder and reader against wire images built by hand. Header() lays out the 36
// header bytes from literal values and Bytes(), without calling the encoder, so a mistake in the
// encoder cannot hide itself. The encoder tests compare its output with such an image or with
// single bytes of it. The reader tests feed whole, split or malformed streams and look at the
// result of Next(), the decoded fields and Pending().
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The header of a frame, field by field as the wire has it.
std::string Header(int port, char kind, int pid, const std::string& from, const std::string& to,
                   uint32_t length) {
  std::string out = Bytes({port, 0, 0, 0, kind, 0, pid, 0});
  // A text may have at most 10 characters, or the unsigned subtraction wraps around. Exactly 10
  // gives a field without a NUL, which EncodeAgwFrame does not produce.
  out += from + std::string(10 - from.size(), '\0');
  out += to + std::string(10 - to.size(), '\0');
  out += Bytes({static_cast<int>(length & 0xFF), static_cast<int>((length >> 8) & 0xFF),
                static_cast<int>((length >> 16) & 0xFF), static_cast<int>(length >> 24)});
  out += Bytes({0, 0, 0, 0});
  return out;
}

TEST(AgwFrame, RegistrationIsAHeaderOnly) {
  const AgwFrame frame{0, agw_kind::kRegister, 0, "KORVAN", "", ""};
  const std::string wire = EncodeAgwFrame(frame);
  ASSERT_EQ(wire.size(), kAgwHeaderSize);
  EXPECT_EQ(wire, Header(0, 'X', 0, "KORVAN", "", 0));
}

TEST(AgwFrame, DataCarriesPortPidCallsAndLittleEndianLength) {
  std::string data(300, '\xAB');
  // A NUL at the front shows that data is copied by its length and not as a C string.
  data[0] = '\0';
  const AgwFrame frame{2, agw_kind::kData, kAgwPidText, "KORVAN-1", "G4ABC-15", data};
  const std::string wire = EncodeAgwFrame(frame);
  EXPECT_EQ(wire, Header(2, 'D', 0xF0, "KORVAN-1", "G4ABC-15", 300) + data);
  EXPECT_EQ(wire[28], '\x2C');  // 300 = 0x012C
  EXPECT_EQ(wire[29], '\x01');
}

TEST(AgwFrame, CallsignLongerThanItsFieldIsCutLeavingTheNul) {
  const AgwFrame frame{0, 'X', 0, "ABCDEFGHIJKL", "", ""};
  const std::string wire = EncodeAgwFrame(frame);
  EXPECT_EQ(wire.substr(8, 10), std::string("ABCDEFGHI") + '\0');
}

TEST(AgwFrame, ReaderGivesFramesFedByteByByte) {
  // The explicit 32 keeps the final NUL: 31 characters up to the carriage return, plus one.
  const AgwFrame sent{0, agw_kind::kConnected, 0, "G4ABC", "KORVAN",
                      std::string("*** CONNECTED To Station G4ABC\r\0", 32)};
  const AgwFrame data{0, agw_kind::kData, kAgwPidText, "G4ABC", "KORVAN", Bytes({0, 13, 10, 255})};
  const std::string wire = EncodeAgwFrame(sent) + EncodeAgwFrame(data);
  AgwFrameReader reader;
  AgwFrame got;
  std::vector<AgwFrame> frames;
  for (char c : wire) {
    // One byte per Feed() splits the headers and the data at every possible place.
    reader.Feed(&c, 1);
    while (reader.Next(got) == AgwFrameReader::Result::kFrame) frames.push_back(got);
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], sent);
  EXPECT_EQ(frames[1], data);
  EXPECT_EQ(reader.Pending(), 0u);
}

TEST(AgwFrame, ReaderWaitsForTheWholeDataOfAFrame) {
  const std::string wire = EncodeAgwFrame({0, 'D', 0xF0, "A", "B", "hello"});
  AgwFrameReader reader;
  // The header is whole and announces 5 data bytes, but only 40 of the 41 bytes are there.
  reader.Feed(wire.data(), wire.size() - 1);
  AgwFrame got;
  EXPECT_EQ(reader.Next(got), AgwFrameReader::Result::kNeedMore);
  reader.Feed(wire.data() + wire.size() - 1, 1);
  ASSERT_EQ(reader.Next(got), AgwFrameReader::Result::kFrame);
  EXPECT_EQ(got.data, "hello");
  EXPECT_EQ(reader.Next(got), AgwFrameReader::Result::kNeedMore);
}

TEST(AgwFrame, CallsignStopsAtTheFirstNulEvenWithBytesAfterIt) {
  std::string wire = Header(0, 'C', 0, "G4ABC", "KORVAN", 0);
  // The field starts at 8 and its five letters put the NUL at 13, so 14 is the first byte after
  // it.
  wire[8 + 6] = 'Z';  // junk after the NUL that ends "G4ABC"
  AgwFrameReader reader;
  reader.Feed(wire.data(), wire.size());
  AgwFrame got;
  ASSERT_EQ(reader.Next(got), AgwFrameReader::Result::kFrame);
  EXPECT_EQ(got.callFrom, "G4ABC");
}

TEST(AgwFrame, FieldOfTenCharactersWithoutNulIsTakenWhole) {
  const std::string wire = Header(0, 'C', 0, "ABCDEFGHIJ", "KORVAN", 0);
  AgwFrameReader reader;
  reader.Feed(wire.data(), wire.size());
  AgwFrame got;
  ASSERT_EQ(reader.Next(got), AgwFrameReader::Result::kFrame);
  EXPECT_EQ(got.callFrom, "ABCDEFGHIJ");
}

TEST(AgwFrame, HugeDataLengthBreaksTheStream) {
  struct Row {
    const char* name;
    uint32_t length;
    AgwFrameReader::Result result;
  };
  const Row rows[] = {
      {"largest taken", kAgwMaxDataLen, AgwFrameReader::Result::kNeedMore},
      {"one more", kAgwMaxDataLen + 1, AgwFrameReader::Result::kBroken},
      {"four gigabytes", 0xFFFFFFFFu, AgwFrameReader::Result::kBroken},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the header is fed: 8192 is accepted and waits for its data, while 8193 is refused from
    // the header alone.
    const std::string wire = Header(0, 'D', 0xF0, "A", "B", row.length);
    AgwFrameReader reader;
    reader.Feed(wire.data(), wire.size());
    AgwFrame got;
    EXPECT_EQ(reader.Next(got), row.result);
  }
}

TEST(AgwFrame, ReaderHoldsOnlyTheUnfinishedFrameOfAStreamThatNeverDrains) {
  const std::string one = EncodeAgwFrame({0, 'Y', 0, "A", "B", std::string("\x04\0\0\0", 4)});
  // The frame has 36 + 4 = 40 bytes, so each part has 20.
  const std::string half = one.substr(0, one.size() / 2), rest = one.substr(one.size() / 2);
  AgwFrameReader reader;
  AgwFrame got;
  reader.Feed(half.data(), half.size());
  for (int i = 0; i < 1000; ++i) {
    // Each round completes the held frame and begins another, so Next() never finds the buffer
    // used up and never clears it. The 40 consumed bytes can only go in the following Feed().
    reader.Feed((rest + half).data(), rest.size() + half.size());
    ASSERT_EQ(reader.Next(got), AgwFrameReader::Result::kFrame);
    ASSERT_EQ(reader.Next(got), AgwFrameReader::Result::kNeedMore);
    ASSERT_EQ(reader.Pending(), half.size());
  }
  EXPECT_EQ(got.data, std::string("\x04\0\0\0", 4));
}

}  // namespace
}  // namespace korvane
