// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/station_transcript.h"

#include <gtest/gtest.h>

#include "link/link.h"
#include "platform/sim/sim_screen.h"

namespace korvane::testing {
namespace {

// Checks the transcript notation in both directions, then runs TranscriptStation behind a real
// Link on simulated hardware. The parsing tests call Bytes, ParseTranscript and Escaped directly.
// The station tests use PeerBench, write bytes through the link and watch the unread and waiting
// counts to see which turns were played.
TEST(Transcript, ReadsNamesHexQuotedTextAndFileData) {
  std::string error;
  // The literal is split because "\x16A" would read as one longer hex escape, and the length is
  // given because of the NUL inside.
  EXPECT_EQ(Bytes("SOH 16 'A B' NUL FF data(1,2)", &error, "xyz"),
            std::string("\x01\x16" "A B\0\xFF" "yz", 9));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Bytes("sum(0,3) sum(2,1) sum(0,0)", &error, "\xFF\x02\x7F"), std::string("\x80\x7F\x00", 3))
      << "the sum of the bytes modulo 256";
  EXPECT_EQ(error, "");
}

TEST(Transcript, ReportsWhatItCannotRead) {
  std::string error;
  // SOH alone would decode, so the empty result also shows that earlier bytes are discarded.
  EXPECT_EQ(Bytes("SOH 1", &error), "");
  EXPECT_NE(error, "");
  EXPECT_EQ(Bytes("'open", &error), "");
  EXPECT_NE(error, "");
  EXPECT_EQ(Bytes("data(0,9)", &error, "short"), "");
  EXPECT_NE(error, "");
  // Offset 4 plus 2 bytes ends at 6, past the 5 bytes of "short".
  EXPECT_EQ(Bytes("sum(4,2)", &error, "short"), "");
  EXPECT_NE(error, "");
  EXPECT_NE(ParseTranscript("nobody ENQ 01", "").error, "");
}

TEST(Transcript, SplitsTurnsAndSkipsComments) {
  const Transcript transcript = ParseTranscript(R"(
    # a comment line
    server  ENQ 01      # the Send-Init
    station ACK 01
    key     ESC
  )", "");
  ASSERT_EQ(transcript.error, "");
  ASSERT_EQ(transcript.turns.size(), 3u);
  EXPECT_EQ(transcript.turns[0].who, Turn::kServer);
  EXPECT_EQ(transcript.turns[1].bytes, "\x06\x01");
  EXPECT_EQ(transcript.turns[2].who, Turn::kKey);
  EXPECT_EQ(transcript.ServerBytes(), "\x05\x01");
}

TEST(Transcript, EscapedShowsTextQuotedAndTheRestInHex) {
  EXPECT_EQ(Escaped(std::string("\x01\x16" "AB\0", 5)), "01 16 'AB' 00");
}

// A connected station that follows a transcript, with the server's link to it;
// the turns due at once are played.
struct PeerBench {
  explicit PeerBench(const char* transcript)
      : peer(station, keyboard, clock, ParseTranscript(transcript, "")) {
    // Connected before Begin, which may deliver station bytes at once.
    station.Connect("G4ABC");
    peer.Begin();
  }

  // Members are built in this order, and the later ones take references to the earlier ones, so
  // the order matters.
  sim::SimClock clock;
  sim::SimStation station{clock};
  sim::SimKeyboard keyboard{clock};
  sim::SimScreen screen;
  TranscriptStation peer;
  Link link{peer, keyboard, screen};
};

TEST(TranscriptStation, AnswersOnlyOnceTheServerHasSentWhatComesBefore) {
  PeerBench bench(R"(
    station ENQ 01
    server  ACK 01
    station SOH 00
    key     ESC
  )");
  EXPECT_EQ(bench.station.Unread(), 2u);
  bench.link.PortWriteByte(1, 0x06);
  // One byte of a two-byte server turn must not release the station turn behind it.
  EXPECT_EQ(bench.station.Unread(), 2u);
  EXPECT_EQ(bench.keyboard.Waiting(), 0u);
  bench.link.PortWriteByte(1, 0x01);
  EXPECT_EQ(bench.station.Unread(), 4u);
  EXPECT_EQ(bench.keyboard.Waiting(), 1u);
  EXPECT_TRUE(bench.peer.Finished());
}

TEST(TranscriptStation, FallsSilentOnceTheServerStrays) {
  PeerBench bench(R"(
    server  ENQ 01
    station ACK 01
  )");
  bench.link.PortWriteByte(1, 0x05);
  // Two bytes are the length of the server turn, so a count alone would release ACK 01; the wrong
  // value has to hold it back.
  bench.link.PortWriteByte(1, 0x02);
  EXPECT_EQ(bench.station.Unread(), 0u);
  EXPECT_FALSE(bench.peer.Finished());
}

}  // namespace
}  // namespace korvane::testing
