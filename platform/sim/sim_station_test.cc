// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_station.h"

#include <gtest/gtest.h>

namespace korvane::sim {
namespace {

constexpr uint16_t kBoth = kStatusCanTake | kStatusCanTakeToo;

class SimStationTest : public ::testing::Test {
 protected:
  // Takes every byte that is due, as a reader polling the port would.
  std::string TakeAll() {
    // Status is read before each Receive because a returned zero alone cannot tell an empty port
    // from a zero byte.
    std::string got;
    while (station.Status(0) & kStatusByteWaiting) {
      got.push_back(static_cast<char>(station.Receive(0) & 0xFF));
    }
    return got;
  }
  void SendAll(const std::string& bytes) {
    for (char c : bytes) station.Send(0, static_cast<uint8_t>(c));
  }

  SimClock clock;
  SimStation station{clock};
};


TEST_F(SimStationTest, NoStationGivesZeroAxAndSi) {
  const ConnectionInfo info = station.QueryConnection(0);
  EXPECT_EQ(info.ax, 0);
  EXPECT_EQ(info.si, 0);
  EXPECT_FALSE(station.Connected());
}

TEST_F(SimStationTest, AQueryWithNoStationTakesNoTimeAndAnIdleWaitEndsAtTheConnect) {
  station.Connect("G4ABC", 700);
  // Nobody is connected at time 0. The look must leave the clock alone; only the Idle below may
  // move it, and it stops at the connect and not at its far limit.
  station.QueryConnection(0);
  EXPECT_EQ(clock.Now(), 0u);
  clock.Idle(TicksAt(60000));
  EXPECT_EQ(clock.Now(), 700u);
  EXPECT_NE(station.QueryConnection(0).si, 0);
}

TEST_F(SimStationTest, TheStationIsConnectedFromItsConnectTimeOn) {
  station.Connect("G4ABC", 100);
  // Checks both sides of the boundary: absent at 99, present at exactly 100.
  clock.Advance(99);
  EXPECT_EQ(station.QueryConnection(0).si, 0);
  clock.Advance(1);
  const ConnectionInfo info = station.QueryConnection(0);
  EXPECT_NE(info.ax, 0);
  EXPECT_NE(info.si, 0);
  EXPECT_EQ(clock.Now(), 100u);  // a connected query takes no time
}

TEST_F(SimStationTest, TheAddressIsTheCallsignShiftedAndPaddedWithTheSsidLast) {
  struct Row {
    const char* callsign;
    uint8_t address[7];
  };
  // The last byte is 0x60 | (SSID << 1): SSID 7 gives 0x6E and 15 gives 0x7E. "K1A" is filled up
  // with three shifted blanks.
  const Row rows[] = {
      {"G4ABC", {'G' << 1, '4' << 1, 'A' << 1, 'B' << 1, 'C' << 1, ' ' << 1, 0x60}},
      {"PA3XYZ-7", {'P' << 1, 'A' << 1, '3' << 1, 'X' << 1, 'Y' << 1, 'Z' << 1, 0x6E}},
      {"K1A-15", {'K' << 1, '1' << 1, 'A' << 1, ' ' << 1, ' ' << 1, ' ' << 1, 0x7E}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.callsign);
    // A fresh clock and station for each row hide the fixture's, so no earlier connection carries
    // over.
    SimClock clock;
    SimStation station(clock);
    station.Connect(row.callsign);
    const ConnectionInfo info = station.QueryConnection(0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(info.address[i], row.address[i]) << "byte " << i;
  }
}

TEST_F(SimStationTest, DeliveredBytesWaitFromTheirTimeOn) {
  station.Connect("G4ABC");
  station.Deliver("hi", 50);
  clock.Advance(49);
  EXPECT_EQ(station.Status(0), kBoth);
  EXPECT_EQ(clock.Now(), 49u);  // a reading takes no time
  // The connect at 0 has already been played by the Status call, so the bytes at 50 are the next
  // thing the clock can stop at.
  clock.Idle(TicksAt(60000));
  EXPECT_EQ(clock.Now(), 50u) << "an idle wait ends at the byte";
  EXPECT_EQ(station.Status(0), kBoth | kStatusByteWaiting);
  EXPECT_EQ(clock.Now(), 50u);
  EXPECT_EQ(TakeAll(), "hi");
  EXPECT_EQ(station.Unread(), 0u);
}

TEST_F(SimStationTest, BytesComeInTimeOrderWhateverTheOrderOfDelivering) {
  station.Connect("G4ABC");
  station.Deliver("cd", 20);
  station.Deliver("ab", 10);
  // Shares its time with "cd" and was delivered after it, so it must follow it.
  station.Deliver("ef", 20);
  clock.Advance(20);
  EXPECT_EQ(TakeAll(), "abcdef");
}

TEST_F(SimStationTest, BytesDeliveredBeforeTheConnectionWaitForIt) {
  station.Deliver("early");
  station.Connect("G4ABC", 30);
  // The bytes are due since 0, but without a connection they do not show in the status.
  EXPECT_EQ(station.Status(0) & kStatusByteWaiting, 0);
  clock.Advance(30);
  EXPECT_EQ(TakeAll(), "early");
}

TEST_F(SimStationTest, ReceiveWithNothingDueGivesZeroAndTakesNothing) {
  station.Connect("G4ABC");
  station.Deliver("x", 10);
  // The first call also plays the connect at 0, so the zero here comes from the byte not being due
  // until 10.
  EXPECT_EQ(station.Receive(0), 0);
  EXPECT_EQ(station.Unread(), 1u);
  EXPECT_EQ(station.receiveCalls, 1);
}

TEST_F(SimStationTest, ADropEndsTheConnectionAndLosesTheBytesNotTaken) {
  station.Connect("G4ABC");
  station.Deliver("lost", 10);
  station.Drop(20);
  // Nothing looked at the port between 0 and 20, so the next call plays the connect and the drop
  // in one pass, and the bytes due at 10 go with the drop.
  clock.Advance(20);
  EXPECT_EQ(station.QueryConnection(0).si, 0);
  EXPECT_EQ(station.Status(0) & kStatusByteWaiting, 0);
  EXPECT_EQ(station.Unread(), 0u);
}

TEST_F(SimStationTest, AStationCanConnectAgainAfterADrop) {
  station.Connect("G4ABC", 0);
  station.Drop(100);
  station.Connect("M0XYZ", 200);
  // Due after the drop at 100, so these bytes outlive the first session and are read in the
  // second.
  station.Deliver("second", 250);
  clock.Advance(150);
  // At 150 the first session is over and the second, due at 200, has not begun.
  EXPECT_FALSE(station.Connected());
  clock.Advance(100);
  const ConnectionInfo info = station.QueryConnection(0);
  EXPECT_EQ(info.address[0], 'M' << 1);
  EXPECT_EQ(TakeAll(), "second");
}

TEST_F(SimStationTest, ThePortStartsInCommandModeAndRecordsCommandLines) {
  EXPECT_TRUE(station.InCommandMode());
  // The second command has no CR yet, so it is held back; the "1\r" sent next completes it as one
  // line.
  SendAll("ECHO OFF\rAPPL $0");
  EXPECT_EQ(station.Commands(), std::vector<std::string>{"ECHO OFF\r"});
  SendAll("1\r");
  EXPECT_EQ(station.Commands(), (std::vector<std::string>{"ECHO OFF\r", "APPL $01\r"}));
  EXPECT_EQ(station.Sent(), "");
}

TEST_F(SimStationTest, TransPutsThePortInDataMode) {
  station.Connect("G4ABC");
  // CommandMode plays the connect due at 0 before it switches. Were the connect played later, it
  // would put the port back in data mode and "TRANS" would count as data.
  station.CommandMode(0);
  SendAll("TRANS\r");
  EXPECT_FALSE(station.InCommandMode());
  SendAll("data\r");
  EXPECT_EQ(station.Sent(), "data\r");
  EXPECT_EQ(station.Commands(), std::vector<std::string>{"TRANS\r"});
}

TEST_F(SimStationTest, ANewConnectionPutsThePortInDataMode) {
  station.Connect("G4ABC", 10);
  // No explicit TRANS is needed: playing the connect leaves command mode.
  clock.Advance(10);
  EXPECT_TRUE(station.Connected());
  EXPECT_FALSE(station.InCommandMode());
  SendAll("hello");
  EXPECT_EQ(station.Sent(), "hello");
}

TEST_F(SimStationTest, CommandModeThenDDisconnectsTheStation) {
  station.Connect("G4ABC");
  station.Deliver("unread");
  station.CommandMode(0);
  EXPECT_EQ(station.commandModeCalls, 1);
  // The bytes were due at 0 and the clock still stands there, so the disconnect discards them as
  // due by now.
  SendAll("D\r");
  EXPECT_FALSE(station.Connected());
  EXPECT_EQ(station.Unread(), 0u);
  EXPECT_EQ(station.Sent(), "");
}

TEST_F(SimStationTest, TheCommandAnswerWaitsAfterEachLineEvenWithNoStation) {
  station.SetCommandAnswer("OK\r");
  SendAll("ECHO OFF\rCONOK ON\r");
  // One answer is queued per CR, and answers need no connection to be read.
  EXPECT_EQ(TakeAll(), "OK\rOK\r");
}

TEST_F(SimStationTest, ScriptedTakeBitsComeOnePerReadingThenBoth) {
  // Each status reading of unit 0 uses up one entry, including the 0, which means that neither
  // take bit is set. After the third, the default of both returns.
  station.ScriptTakeBits({kStatusCanTake, 0, kStatusCanTakeToo});
  EXPECT_EQ(station.Status(0), kStatusCanTake);
  EXPECT_EQ(station.Status(0), 0);
  EXPECT_EQ(station.Status(0), kStatusCanTakeToo);
  EXPECT_EQ(station.Status(0), kBoth);
  EXPECT_EQ(station.statusCalls, 4);
}

TEST_F(SimStationTest, ScriptedTakeBitsKeepTheByteWaitingBit) {
  station.Connect("G4ABC");
  station.Deliver("x");
  // Only the take bits are scripted, so the waiting byte still shows.
  station.ScriptTakeBits({0});
  EXPECT_EQ(station.Status(0), kStatusByteWaiting);
}

TEST_F(SimStationTest, ScriptedQueriesAnswerBeforeTheStation) {
  ConnectionInfo odd = SimStation::AddressOf("G4ABC");
  // An SI value without AX is a mix the station never gives by itself; only a scripted answer can
  // produce it.
  odd.ax = 0;
  station.ScriptQueries({odd});
  station.Connect("M0XYZ");
  const ConnectionInfo first = station.QueryConnection(0);
  EXPECT_EQ(first.ax, 0);
  EXPECT_EQ(first.si, SimStation::kConnectionSi);
  EXPECT_EQ(first.address[0], 'G' << 1);
  EXPECT_EQ(station.QueryConnection(0).address[0], 'M' << 1);
}

TEST_F(SimStationTest, OtherUnitsTakeEveryByteAndNeverReportAStation) {
  station.Connect("G4ABC");
  station.Deliver("x");
  // A byte is waiting on unit 0, yet unit 1 shows the take bits alone. The byte sent to unit 1 is
  // counted as a call but not recorded, and the waiting one stays unread.
  EXPECT_EQ(station.Status(1), kBoth);
  EXPECT_EQ(station.QueryConnection(1).si, 0);
  station.Send(1, 'y');
  EXPECT_EQ(station.Sent(), "");
  EXPECT_EQ(station.Unread(), 1u);
}

TEST_F(SimStationTest, PresenceSetUpAndByeAreRecorded) {
  EXPECT_EQ(station.Presence(0), kNodePresent);
  // The reply is a plain field, so a test can make the node seem absent between two calls.
  station.presence = 0;
  EXPECT_EQ(station.Presence(0), 0);
  station.SetUp(0, kPortParameters);
  station.RequestBye(0);
  EXPECT_EQ(station.presenceCalls, 2);
  EXPECT_EQ(station.setUpCalls, 1);
  EXPECT_EQ(station.setUpUnit, 0);
  EXPECT_EQ(station.setUpParameters, kPortParameters);
  EXPECT_EQ(station.byeCalls, 1);
  EXPECT_EQ(station.byeUnit, 0);
}

TEST_F(SimStationTest, AFiveThousandFourHundredSixtyTickWaitForAStationEnds) {
  const uint32_t start = clock.Ticks();
  while (station.QueryConnection(0).si == 0 && clock.Ticks() - start < 5460) clock.Idle(start + 5460);
  EXPECT_EQ(clock.Now(), MsForTicks(5460));
}

TEST_F(SimStationTest, SkippingPollsReachEachScriptedTimeExactlyAndLongWaitsInFewPolls) {
  // In the loops below nothing but the empty looks can move the clock, so this setting must make
  // them do it.
  clock.SkipIdle();
  station.Connect("G4ABC", 40000);
  station.Deliver("A", 45000);
  int polls = 0;
  while (station.QueryConnection(0).si == 0) ++polls;
  EXPECT_EQ(clock.Now(), 40000u);
  // One millisecond per look would need about 40000 polls; the bound shows that long gaps are
  // crossed in big steps, yet without passing the scripted time.
  EXPECT_LE(polls, 40);
  while ((station.Status(0) & kStatusByteWaiting) == 0) {
  }
  EXPECT_EQ(clock.Now(), 45000u);
  EXPECT_EQ(station.Receive(0), 'A');
}

}  // namespace
}  // namespace korvane::sim
