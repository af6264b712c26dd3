// SPDX-License-Identifier: GPL-2.0-or-later
// The TCP station link of the real server: logins, a second station, drops.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

constexpr int kReplyMs = 10000;
// The answer to V up to the prompt. Comparisons append PromptFrame(), since ReadUntil returns the
// text it waited for as well.
const std::string kVersion = "\r\rKorvane YAPP File Server Ver 1.00\r";

// Each test has a freshly started server of its own, so no session is left over from another test.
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
    // The session before may still be ending on the server, which takes one station at a time, so
    // this login waits for its turn.
    StationSocket station = server_.LoginWhenFree(callsign, welcome);
    EXPECT_EQ(Escaped(welcome), Escaped(Welcome(callsign)));
    station.Send("V\r");
    EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)), Escaped(kVersion + PromptFrame()));
  }

  E2eServer server_;
};

TEST_F(TcpLink, AStationThatDropsAtThePromptEndsItsSessionAndTheNextIsServed) {
  // Three rounds show that no dropped session keeps the server's only place occupied.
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
  // There is no '\r', so the server holds an unfinished line when the link goes. Were it kept, "W
  // A" would stand in front of the next station's input and spoil the exact comparisons in
  // ExpectServed.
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
  // The whole reply has to be the busy text, with nothing from the first station's session mixed
  // in.
  EXPECT_EQ(Escaped(told), Escaped(kBusyText));

  // The first session must answer exactly as usual, without a trace of the refused caller.
  first.Send("V\r");
  EXPECT_EQ(Escaped(first.ReadUntil(PromptFrame(), kReplyMs)), Escaped(kVersion + PromptFrame()));
  first.Send("B\r");
  first.ReadUntilClosed(kReplyMs, closed);
  EXPECT_TRUE(closed);
  // The callsign turned away before is welcomed now that the place is free.
  ExpectServed("G4DEF");
}

TEST_F(TcpLink, ABadCallsignIsRefusedWithAShortTextAndClosed) {
  // The cases are eight characters, an SSID above 15, a blank inside, a hyphen without a number,
  // an SSID without a callsign, and a character that is neither letter nor digit.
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
  // TCP may deliver these pieces singly or joined, so only the '\r' can mark the end of the
  // callsign.
  for (const char* piece : {"G4", "A", "BC", "\r"}) station.Send(piece);
  EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)),
            Escaped(Welcome("G4ABC")));
}

// Connections that never give a callsign (a scanner, a peer that holds them
// open) never count as stations: with one station and with four, 75 of them
// from 71 addresses keep nobody out. They wait in a bound of their own (64,
// at most 4 from one address), where the one that waited longest gives way
// to a newcomer with a short text.
TEST(TcpLinkSilentConnections, NeverKeepAStationOut) {
  for (const int stations : {1, 4}) {
    SCOPED_TRACE("stations = " + std::to_string(stations));
    E2eServer server;
    server.WriteStandardFiles();
    if (stations > 1) {
      server.extraNodeLines = {"stations = " + std::to_string(stations)};
      server.awaitRegistration = false;
    }
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    // One at a time, each prompted before the next: they stand in that order.
    auto prompted = [&](StationSocket& socket, const std::string& from) {
      return socket.Connect(server.port, from.c_str()) && socket.ReadUntil(kLoginPrompt, kReplyMs) == kLoginPrompt;
    };
    std::vector<StationSocket> silent(70);
    for (size_t i = 0; i < silent.size(); ++i) {
      ASSERT_TRUE(prompted(silent[i], "127.0.0." + std::to_string(2 + i))) << i;
    }
    std::vector<StationSocket> oneHost(5);
    for (size_t i = 0; i < oneHost.size(); ++i) ASSERT_TRUE(prompted(oneHost[i], "127.0.0.1")) << i;

    std::string welcome;
    StationSocket station = server.Login("G4ABC", welcome);
    EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
    station.Send("V\r");
    EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)), Escaped(kVersion + PromptFrame()));

    // Six gave way to the last six of the 70, four more to the first four
    // from 127.0.0.1, the first of those to the fifth, the second to the
    // station.
    auto gaveWay = [&](StationSocket& socket) {
      bool closed = false;
      const std::string told = socket.ReadUntilClosed(kReplyMs, closed);
      return closed && told == kLoginTimeoutText;
    };
    for (size_t i = 0; i < silent.size(); ++i) {
      if (i < 10) {
        EXPECT_TRUE(gaveWay(silent[i])) << i;
      } else {
        EXPECT_EQ(silent[i].ReadFor(5), "") << i;
        EXPECT_FALSE(silent[i].closed()) << i << " still waits";
      }
    }
    for (size_t i = 0; i < oneHost.size(); ++i) {
      if (i < 2) {
        EXPECT_TRUE(gaveWay(oneHost[i])) << i;
      } else {
        EXPECT_EQ(oneHost[i].ReadFor(5), "") << i;
        EXPECT_FALSE(oneHost[i].closed()) << i << " still waits";
      }
    }
  }
}

}  // namespace
}  // namespace korvane::e2e
