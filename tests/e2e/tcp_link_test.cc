// SPDX-License-Identifier: GPL-2.0-or-later
// The TCP station link of the real server: logins, a second station, drops.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

constexpr int kReplyMs = 10000;
const std::string kVersion = "\r\rKorvane YAPP File Server Ver 1.00\r";

class TcpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  // The server still serves: a new station is welcomed and answered.
  void ExpectServed(const std::string& callsign) {
    std::string welcome;
    StationSocket station = server_.LoginWhenFree(callsign, welcome);
    EXPECT_EQ(Escaped(welcome), Escaped(Welcome(callsign)));
    station.Send("V\r");
    EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)), Escaped(kVersion + PromptFrame()));
  }

  E2eServer server_;
};

TEST_F(TcpLink, AStationThatDropsAtThePromptEndsItsSessionAndTheNextIsServed) {
  for (const char* callsign : {"G4ABC", "G4DEF", "G4GHI"}) {
    SCOPED_TRACE(callsign);
    std::string welcome;
    StationSocket station = server_.LoginWhenFree(callsign, welcome);
    ASSERT_EQ(Escaped(welcome), Escaped(Welcome(callsign)));
    station.Close();
  }
  ExpectServed("M0XYZ");
}

TEST_F(TcpLink, AStationThatDropsHalfWayThroughALineIsForgotten) {
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  station.Send("W A");
  station.Close();
  ExpectServed("M0XYZ");
}

TEST_F(TcpLink, ASecondStationIsToldTheServerIsBusyAndTheFirstGoesOn) {
  std::string welcome;
  StationSocket first = server_.Login("G4ABC", welcome);
  ASSERT_NE(welcome.find("Welcome"), std::string::npos);

  StationSocket second = server_.Connect();
  second.Send("G4DEF\r");
  bool closed = false;
  std::string told = second.ReadUntilClosed(kReplyMs, closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(Escaped(told), Escaped(kBusyText));

  first.Send("V\r");
  EXPECT_EQ(Escaped(first.ReadUntil(PromptFrame(), kReplyMs)), Escaped(kVersion + PromptFrame()));
  first.Send("B\r");
  first.ReadUntilClosed(kReplyMs, closed);
  EXPECT_TRUE(closed);
  ExpectServed("G4DEF");
}

TEST_F(TcpLink, ABadCallsignIsRefusedWithAShortTextAndClosed) {
  for (const char* line : {"TOOLONG1\r", "G4ABC-16\r", "G4 ABC\r", "G4ABC-\r", "-1\r", "G4/ABC\r"}) {
    SCOPED_TRACE(Escaped(line));
    StationSocket station = server_.Connect();
    station.Send(line);
    bool closed = false;
    std::string told = station.ReadUntilClosed(kReplyMs, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Escaped(told), Escaped(std::string(kLoginPrompt) + kBadCallsignText));
  }
  ExpectServed("G4ABC");
}

TEST_F(TcpLink, ACallsignSentInPiecesIsOneLine) {
  StationSocket station = server_.Connect();
  for (const char* piece : {"G4", "A", "BC", "\r"}) station.Send(piece);
  EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)),
            Escaped(Welcome("G4ABC")));
}

}  // namespace
}  // namespace korvane::e2e
