// SPDX-License-Identifier: GPL-2.0-or-later
#include "yapp/packet_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_station.h"
#include "tests/support/station_transcript.h"

namespace korvane {
namespace {

using testing::Bytes;

// Puts the packet reader on a simulated port, keyboard and clock and checks what one ReadPacket
// call leaves behind: the packet kind, the payload and its length, the result, and the bytes still
// unread at the station. Arriving bytes and key presses are scheduled first, then the transfer's
// earlier state is planted, and only then does the reader run. Most tests build their own bench,
// so nothing carries over from one case to the next. Bytes that vanish between being seen and
// being read come from a small hand-written node at the end.
constexpr int16_t kPort = 1;
// A payload length that no row's packet announces: it shows "left as it was".
constexpr int16_t kEarlierLength = 77;
// In pauses it means the count is not compared; in escAtMs it means no ESC is pressed at all.
constexpr int kNotChecked = -1;

// Bytes that arrive together at atMs. A row with several deliveries spaces them out, which shows
// that the reader's limit starts anew at each byte.
struct Delivery {
  const char* bytes;  // transcript notation
  uint64_t atMs;
};

// The state before one ReadPacket call and what must hold after it. result and resultBefore share
// a default, so a row that names neither checks that the reader leaves the result alone.
struct ReaderRow {
  const char* name;
  TransferState state;
  std::vector<Delivery> deliveries;
  PacketKind kind;
  int payloadLength;
  // Bytes left at the station after the call. Rows often end in an 'X' that is no part of the
  // packet: 1 means the reader stopped right before it, 0 would mean it read too far.
  size_t unread;
  TransferResult result = TransferAborted;
  int pauses = kNotChecked;
  int64_t escAtMs = kNotChecked;
  TransferResult resultBefore = TransferAborted;
};

// Two rows show that the limit is per byte. Header bytes 15000 ms apart take 150 pauses each,
// under the 200 of SendInit, so they form one packet although 75 seconds pass. A length byte at
// 20500 ms misses the 200 pauses of 100 ms that began after the SOH, so the call times out and
// that byte counts as unread.
const ReaderRow kRows[] = {
    // Payload lengths.
    {"StxWithLengthZeroCarries256Bytes", RcvData, {{"STX 00 data(0,256) 'X'", 0}}, PktData, 256, 1},
    {"StxWithLengthOneCarriesOneByte", RcvData, {{"STX 01 'A' 'X'", 0}}, PktData, 1, 1},
    {"SohWithLengthZeroHasNoPayload", RcvHeader, {{"SOH 00 'X'", 0}}, PktHeader, 0, 1},
    {"NakWithLengthZeroHasNoPayload", SendHeader, {{"NAK 00 'X'", 0}}, PktNotReady, 0, 1},
    {"CanWithLengthZeroHasNoPayload", SendData, {{"CAN 00 'X'", 0}}, PktCancel, 0, 1},
    {"DleWithLengthZeroHasNoPayload", SendEof, {{"DLE 00 'X'", 0}}, PktText, 0, 1},
    {"SohCarriesItsHeader", RcvHeader, {{"SOH 0A 'A.B' 00 '     5' 'X'", 0}}, PktHeader, 10, 1},
    {"NakCarriesItsReason", SendInit, {{"NAK 04 'Busy'", 0}}, PktNotReady, 4, 0},
    {"CanCarriesItsReason", RcvData, {{"CAN 02 'no'", 0}}, PktCancel, 2, 0},
    // Control packets and their code bytes.
    {"Etx01IsEndOfFile", RcvData, {{"ETX 01 'X'", 0}}, PktEof, kEarlierLength, 1},
    {"Etx02IsNothingAndTakesBothBytes", RcvData, {{"ETX 02 'X'", 0}}, PktNone, kEarlierLength, 1},
    {"Eot01IsEndOfTransfer", RcvHeader, {{"EOT 01", 0}}, PktEot, kEarlierLength, 0},
    {"Eot00IsNothingAndTakesBothBytes", RcvHeader, {{"EOT 00 'X'", 0}}, PktNone, kEarlierLength, 1},
    {"Enq01IsSendInit", RcvWait, {{"ENQ 01", 0}}, PktSendInit, kEarlierLength, 0},
    {"Enq02IsReceiveInit", SendInit, {{"ENQ 02", 0}}, PktRcvInit, kEarlierLength, 0},
    {"Enq03IsAnotherEnq", SendInit, {{"ENQ 03 'X'", 0}}, PktEnqOther, kEarlierLength, 1},
    {"Ack01IsReadyToReceive", SendInit, {{"ACK 01", 0}}, PktRcvReady, kEarlierLength, 0},
    {"Ack02IsFileAccepted", SendHeader, {{"ACK 02", 0}}, PktRcvFile, kEarlierLength, 0},
    {"Ack03IsEndOfFileAcknowledged", SendEof, {{"ACK 03", 0}}, PktAckEof, kEarlierLength, 0},
    {"Ack04IsEndOfTransferAcknowledged", SendEOT, {{"ACK 04", 0}}, PktAckEot, kEarlierLength, 0},
    {"Ack05IsCancelAcknowledged", WaitAbtAck, {{"ACK 05", 0}}, PktCancelAck, kEarlierLength, 0},
    {"Ack00IsNothing", WaitAbtAck, {{"ACK 00 'X'", 0}}, PktNone, kEarlierLength, 1},
    {"Ack06IsNothing", WaitAbtAck, {{"ACK 06 'X'", 0}}, PktNone, kEarlierLength, 1},
    // Unknown lead bytes: that byte alone; the next call starts right after it.
    {"LeadByte00IsNothingAfterThatByte", RcvWait, {{"00 ACK 01", 0}}, PktNone, kEarlierLength, 2},
    {"LeadByte07IsNothingAfterThatByte", RcvWait, {{"07 ACK 01", 0}}, PktNone, kEarlierLength, 2},
    {"LeadByte11IsNothingAfterThatByte", RcvWait, {{"11 ACK 01", 0}}, PktNone, kEarlierLength, 2},
    {"LeadByteFFIsNothingAfterThatByte", RcvWait, {{"FF ACK 01", 0}}, PktNone, kEarlierLength, 2},
    // Time-outs: 100 ms pauses, 200 in the Send-Init states, 3000 elsewhere.
    {"SilenceInSendInitTimesOutAfter200Pauses", SendInit, {}, PktTimeout, kEarlierLength, 0,
     TransferLinkFailed, 200},
    {"SilenceInSendInitRetryTimesOutAfter200Pauses", SendInitRetry, {}, PktTimeout,
     kEarlierLength, 0, TransferLinkFailed, 200},
    {"SilenceInRcvWaitTimesOutAfter3000Pauses", RcvWait, {}, PktTimeout, kEarlierLength, 0,
     TransferLinkFailed, 3000},
    {"SilenceInSendDataTimesOutAfter3000Pauses", SendData, {}, PktTimeout, kEarlierLength, 0,
     TransferLinkFailed, 3000},
    {"HeaderBytes15SecondsApartInSendInitAreOnePacket", SendInit,
     {{"SOH", 0}, {"04", 15000}, {"'A'", 30000}, {"00", 45000}, {"'0'", 60000}, {"00", 75000}},
     PktHeader, 4, 0},
    {"AByteLaterThanItsOwnWaitTimesOut", SendInit, {{"SOH", 0}, {"04", 20500}}, PktTimeout,
     kEarlierLength, 1, TransferLinkFailed, 200},
    {"TimeOutAfterTheLengthByteKeepsTheAnnouncedLength", RcvData, {{"STX 05 'AB'", 0}},
     PktTimeout, 5, 0, TransferLinkFailed, 3000},
    {"TimeOutBeforeTheLengthByteKeepsTheEarlierLength", RcvData, {{"STX", 0}}, PktTimeout,
     kEarlierLength, 0, TransferLinkFailed, 3000},
    {"TimeOutAfterTheLeadOfAControlPacket", SendEof, {{"ACK", 0}}, PktTimeout, kEarlierLength, 0,
     TransferLinkFailed, 3000},
    // ESC: nothing usable, the result as it was.
    {"EscWhileNoByteWaitsGivesNothingAndKeepsTheResult", RcvWait, {}, PktNone, kEarlierLength, 0,
     TransferOk, kNotChecked, 1000, TransferOk},
    {"EscInsideAPayloadGivesNothing", RcvData, {{"STX 05 'AB'", 0}}, PktNone, 5, 0, TransferOk,
     kNotChecked, 1000, TransferOk},
};

// The reader on a simulated port with a station connected.
struct ReaderBench {
  // The station must be connected before the reader waits, because a wait ends early once the link
  // reports the station gone.
  ReaderBench() { station.Connect("G4ABC"); }

  // The order of these members matters: they are initialised as declared, and each later one takes
  // references to earlier ones. The clock comes first, and the reader, which needs the link, clock
  // and transfer, comes last.
  sim::SimClock clock;
  sim::SimStation station{clock};
  sim::SimKeyboard keyboard{clock};
  sim::SimScreen screen;
  Link link{station, keyboard, screen};
  TransferContext transfer;
  PacketReader reader{link, clock, kPort, transfer};
};

// GoogleTest builds a new fixture for each row, so the clock, the queue of bytes and the transfer
// start fresh every time.
class PacketReaderTest : public ::testing::TestWithParam<ReaderRow>, protected ReaderBench {};

TEST_P(PacketReaderTest, ReadsOnePacketAsTheRowSays) {
  const ReaderRow& row = GetParam();
  for (const Delivery& delivery : row.deliveries) {
    std::string error;
    const std::string bytes = Bytes(delivery.bytes, &error, testing::FileBytes(256));
    // A slip in a row's notation stops the test here, before it could pass for a fault of the
    // reader.
    ASSERT_EQ(error, "");
    station.Deliver(bytes, delivery.atMs);
  }
  if (row.escAtMs != kNotChecked) keyboard.PressEsc(static_cast<uint64_t>(row.escAtMs));
  transfer.state = row.state;
  // A row that expects 77 afterwards proves that the call ended before a length byte was taken.
  // Once that byte is read, the announced length stays even if the payload never completes: "STX
  // 05 'AB'" leaves 5.
  transfer.payloadLength = kEarlierLength;
  transfer.result = row.resultBefore;

  reader.ReadPacket();

  EXPECT_EQ(transfer.packetKind, row.kind);
  EXPECT_EQ(transfer.payloadLength, row.payloadLength);
  // Also guards against reading ahead: an unknown lead byte takes one byte only, so "07 ACK 01"
  // must leave two.
  EXPECT_EQ(station.Unread(), row.unread);
  EXPECT_EQ(transfer.result, row.result);
  if (row.pauses != kNotChecked) {
    EXPECT_EQ(clock.inputPauses, row.pauses);
  }
  EXPECT_EQ(clock.pauses, 0) << "the reader only makes pauses that a byte can end";
}

// The row names become part of the test names, so each has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(PacketReader, PacketReaderTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Only STX packets may report a cut. "STX" alone counts, since the wait for its length byte
// already fails inside the packet, while DLE and NAK packets that stop at the same place do not.
TEST(PacketReader, AWaitThatFailsInsideADataPacketSaysSo) {
  struct Row {
    const char* bytes;
    bool cutShort;
  };
  const Row rows[] = {
      {"STX 05 'AB'", true}, {"STX", true},        {"STX 01 'A'", false},
      {"DLE 05 'AB'", false}, {"NAK 05 'AB'", false}, {"ACK", false}, {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    ReaderBench bench;
    bench.station.Deliver(Bytes(row.bytes));
    bench.transfer.state = RcvData;
    // Starting from the opposite of the expected value means that ReadPacket must write the flag
    // in every row, even in the empty one, where it returns before any lead byte is read.
    bench.transfer.dataCutShort = !row.cutShort;  // left from an earlier packet
    bench.reader.ReadPacket();
    EXPECT_EQ(bench.transfer.dataCutShort, row.cutShort);
  }
}

// ESC leaves PktNone where silence leaves PktTimeout, so the reader has to treat both kinds as a
// cut. At 1000 ms 'A' and 'B' have been read and the wait is for the third of five bytes.
TEST(PacketReader, AnEscInsideADataPacketCutsItShortToo) {
  for (const char* bytes : {"STX 05 'AB'", "DLE 05 'AB'"}) {
    SCOPED_TRACE(bytes);
    ReaderBench bench;
    bench.station.Deliver(Bytes(bytes));
    bench.keyboard.PressEsc(1000);
    bench.transfer.state = RcvData;
    bench.reader.ReadPacket();
    EXPECT_EQ(bench.transfer.packetKind, PktNone);
    // The first letter of the notation tells the rows apart: 'S' of STX is the data packet, 'D' of
    // DLE the text packet.
    EXPECT_EQ(bench.transfer.dataCutShort, bytes[0] == 'S');
  }
}

TEST(PacketReader, StoresThePayloadAsItArrivedWithNothingAdded) {
  ReaderBench bench;
  bench.transfer.state = RcvHeader;
  // A filler that the packet does not contain makes any byte written past the payload visible.
  std::fill(std::begin(bench.transfer.payload), std::end(bench.transfer.payload), 0xEE);
  bench.station.Deliver(Bytes("SOH 06 'AB' 00 '12' 00"));

  bench.reader.ReadPacket();

  ASSERT_EQ(bench.transfer.packetKind, PktHeader);
  // Compares the six payload bytes and one more, which must still be the filler. The literal is
  // split after the first NUL because "\012" would be read as a single octal character, and the
  // explicit 7 keeps the string from ending at that NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bench.transfer.payload), 7),
            std::string("AB\0" "12\0\xEE", 7));
}

// The two flags work separately: extended decides whether ACK ACK has a meaning, checksums whether
// one more byte is taken after the data. The last row sets checksums without extended, and the 'X'
// is still taken.
TEST(PacketReader, ExtendedYappReadsAckAckAndTheChecksumAfterData) {
  struct Row {
    bool extended;
    bool checksums;
    const char* bytes;
    PacketKind kind;
    size_t unread;
  } rows[] = {
      {false, false, "ACK ACK", PktNone, 0},
      {true, false, "ACK ACK", PktRcvFileChecksum, 0},
      {true, false, "STX 02 'hi' 'X'", PktData, 1},
      {true, true, "STX 02 'hi' 'X'", PktData, 0},
      {false, true, "STX 02 'hi' 'X'", PktData, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    SCOPED_TRACE(row.extended);
    ReaderBench bench;
    bench.transfer.state = RcvData;
    bench.transfer.extended = row.extended;
    bench.transfer.checksums = row.checksums;
    bench.station.Deliver(Bytes(row.bytes));
    bench.reader.ReadPacket();
    EXPECT_EQ(bench.transfer.packetKind, row.kind);
    EXPECT_EQ(bench.station.Unread(), row.unread);
    // The checksum byte is stored apart and not counted in the length. The reader does not verify
    // it: 'h' + 'i' is 0xD1, not 'X', and the kind is still PktData.
    if (row.checksums) {
      EXPECT_EQ(bench.transfer.payloadLength, 2);
      EXPECT_EQ(bench.transfer.checksum, 'X');
    }
  }
}

TEST(PacketReader, ReadsPacketsOneAfterTheOtherWithoutResynchronising) {
  ReaderBench bench;
  bench.transfer.state = RcvData;
  // An unknown byte, then a packet whose code is unknown, then real packets.
  bench.station.Deliver(Bytes("07 ETX 07 STX 02 'hi' ETX 01 ACK"));

  std::vector<PacketKind> kinds;
  // The calls take, in turn, 07; ETX 07; STX 02 'hi'; ETX 01; and the last ACK, whose code byte
  // never comes. An unknown code uses up both its bytes, otherwise the second 07 would appear as a
  // packet of its own.
  for (int i = 0; i < 5; ++i) {
    bench.reader.ReadPacket();
    kinds.push_back(bench.transfer.packetKind);
  }
  EXPECT_EQ(kinds, (std::vector<PacketKind>{PktNone, PktNone, PktData, PktEof, PktTimeout}));
}

// WaitForByte looks at the port before the keyboard. With both bytes already there it returns
// without reading a key, so the ESC is kept for a later wait that finds no byte.
TEST(PacketReader, EscPressedWhileBytesWaitStaysInTheKeyboard) {
  ReaderBench bench;
  bench.transfer.state = RcvWait;
  bench.station.Deliver(Bytes("ENQ 01"));
  bench.keyboard.PressEsc();

  bench.reader.ReadPacket();

  EXPECT_EQ(bench.transfer.packetKind, PktSendInit);
  EXPECT_EQ(bench.keyboard.Waiting(), 1u);
  EXPECT_EQ(bench.clock.inputPauses, 0);
}

// The wait takes each key off the keyboard to look at it, so a key that does not stop the transfer
// is lost, not put back. Both keys come before the bytes at 1000 ms, so both must be gone.
TEST(PacketReader, AKeyOtherThanEscIsDroppedAndTheWaitGoesOn) {
  ReaderBench bench;
  bench.transfer.state = RcvWait;
  bench.keyboard.Type("q", 100);
  bench.keyboard.PressAltX(200);
  bench.station.Deliver(Bytes("ENQ 01"), 1000);

  bench.reader.ReadPacket();

  EXPECT_EQ(bench.transfer.packetKind, PktSendInit);
  EXPECT_EQ(bench.keyboard.Waiting(), 0u);
}

TEST(PacketReader, AWaitEndsAsATimeOutAtTheNextLookOnceTheStationIsGone) {
  // The states cover both limits, 200 and 3000 pauses, since a lost station must end the wait
  // early under either.
  for (const TransferState state : {SendInit, RcvWait, RcvData, WaitAbtAck}) {
    SCOPED_TRACE(state);
    ReaderBench bench;
    bench.transfer.state = state;
    // The four bytes are read at once, so the station drops while the reader waits for the third
    // payload byte.
    bench.station.Deliver(Bytes("STX 05 'AB'"));
    bench.station.Drop(1000);

    bench.reader.ReadPacket();

    EXPECT_EQ(bench.transfer.packetKind, PktTimeout);
    EXPECT_EQ(bench.transfer.result, TransferLinkFailed);
    EXPECT_TRUE(bench.link.linkLost);
    // The wait looks for the station once per pause, so it may notice the drop up to one pause of
    // 100 ms late.
    EXPECT_LE(bench.clock.Now(), 1000u + kWaitPauseMs) << "no wait beyond the next look";
  }
}

// A port that shows a byte waiting and then, when it is read, has none.
class VanishingByteNode : public NodeHost {
 public:
  // vanishingRead counts the reads from 0: 0 is the lead byte, 1 the code or length byte, and 2
  // the first payload byte.
  VanishingByteNode(std::string bytes, int vanishingRead)
      : bytes_(bytes.begin(), bytes.end()), vanishingRead_(vanishingRead) {}

  // Counts the looks to find the one that must come up empty. For read 3 that is look 2 * 3 + 2 =
  // 8: STX, the length byte and 'A' use up six, look 7 shows 'B', and look 8, made when it is
  // read, shows nothing. A change in how often the reader looks per byte would shift this.
  uint16_t Status(uint16_t) override {
    if (bytes_.empty()) return kStatusCanTake | kStatusCanTakeToo;
    // The reader looks twice per byte: in its wait, and when it reads.
    const bool vanish = ++looks_ == 2 * vanishingRead_ + 2;
    return vanish ? 0 : kStatusByteWaiting;
  }
  // Needs a byte in the queue, as front() on an empty deque is undefined. Status reports a byte
  // waiting only while there is one.
  uint16_t Receive(uint16_t) override {
    const uint8_t byte = bytes_.front();
    bytes_.pop_front();
    return byte;
  }
  uint16_t Presence(uint16_t) override { return kNodePresent; }
  void SetUp(uint16_t, uint8_t) override {}
  void Send(uint16_t, uint8_t) override {}
  void CommandMode(uint16_t) override {}
  ConnectionInfo QueryConnection(uint16_t) override { return {}; }
  void RequestBye(uint16_t) override {}

 private:
  std::deque<uint8_t> bytes_;
  int vanishingRead_;
  int looks_ = 0;
};

TEST(PacketReader, AByteThatVanishesBeforeItIsReadEndsThePacketAsAFailedWait) {
  struct Row {
    const char* name;
    const char* bytes;
    int vanishingRead;
    // Only the payload row expects 5, because its length byte was read before the byte vanished;
    // the others keep the earlier length.
    int payloadLength;
  };
  const Row rows[] = {
      {"lead byte", "ACK 01", 0, kEarlierLength},
      {"code byte", "ACK 01", 1, kEarlierLength},
      {"length byte", "STX 05 'ABCDE'", 1, kEarlierLength},
      {"payload byte", "STX 05 'ABCDE'", 3, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // ReaderBench ties its link to the simulated station, so this test puts the same parts
    // together around its own node.
    sim::SimClock clock;
    sim::SimKeyboard keyboard{clock};
    sim::SimScreen screen;
    VanishingByteNode node(Bytes(row.bytes), row.vanishingRead);
    Link link{node, keyboard, screen};
    TransferContext transfer;
    transfer.state = RcvData;
    transfer.payloadLength = kEarlierLength;
    PacketReader reader{link, clock, kPort, transfer};

    reader.ReadPacket();

    EXPECT_EQ(transfer.packetKind, PktNone);
    // ReadByte changes only the packet kind when the byte is missing, so the result must not
    // become TransferLinkFailed as it does after a time-out.
    EXPECT_EQ(transfer.result, TransferAborted);
    EXPECT_EQ(transfer.payloadLength, row.payloadLength);
  }
}

}  // namespace
}  // namespace korvane
