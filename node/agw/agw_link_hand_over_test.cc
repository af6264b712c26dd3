// SPDX-License-Identifier: GPL-2.0-or-later
// The AGW link in hand-over mode: several stations at once on the one
// connection to the TNC, each served by whoever took it over.
#include <gtest/gtest.h>

#include <string>

#include "node/agw/agw_link.h"
#include "tests/support/agw_link_test_fixture.h"
#include "node/tcp/tcp_link.h"

namespace korvane {
namespace {

using testing::Summary;

class AgwHandOverTest : public testing::AgwLinkFixture {
 protected:
  AgwHandOverTest() { handOver = 2; }

  void SetUp() override {
    StartLink();
    Accepting();
  }

  // A station connects and is taken over; its id.
  uint32_t Arrive(const std::string& remote) {
    tnc.Connect(remote, "KORVAN", settings.radioPort);
    AgwHandedStation station;
    EXPECT_TRUE(PumpUntil([&] { return link->TakeHandOver(station); })) << remote;
    StationCall call;
    EXPECT_TRUE(ParseStationCall(remote, call));
    EXPECT_EQ(station.call, call);
    return station.id;
  }

  std::string TakeFrom(uint32_t id) {
    std::string out;
    uint8_t buffer[1000];
    size_t n;
    while ((n = link->ReadFrom(id, buffer, sizeof buffer)) > 0) out.append(reinterpret_cast<char*>(buffer), n);
    return out;
  }

  void WriteTo(uint32_t id, const std::string& bytes) {
    link->WriteTo(id, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // The data frames that went to one remote.
  std::vector<AgwFrame> DataTo(const std::string& remote) {
    std::vector<AgwFrame> out;
    for (const AgwFrame& frame : tnc.Received('D')) {
      if (frame.callTo == remote) out.push_back(frame);
    }
    return out;
  }

  // The TNC reports every frame so far acknowledged once a poll interval has passed.
  void AcknowledgeAll() {
    tnc.Acknowledge();
    nowMs += kAgwPollIntervalMs;
  }
};

TEST_F(AgwHandOverTest, EachStationIsHandedOverOnceWithAnIdOfItsOwn) {
  tnc.Connect("G4ABC-7", "KORVAN");
  tnc.Connect("G8XYZ", "KORVAN");
  AgwHandedStation first, second, none;
  ASSERT_TRUE(PumpUntil([&] { return link->TakeHandOver(first); }));
  ASSERT_TRUE(PumpUntil([&] { return link->TakeHandOver(second); }));
  EXPECT_EQ(first.call, (StationCall{"G4ABC", 7}));
  EXPECT_EQ(first.origin, "AGW radio port 0");
  EXPECT_NE(first.id, second.id);
  Settle();
  EXPECT_FALSE(link->TakeHandOver(none));
  EXPECT_TRUE(link->StationPresent(first.id));
  // The link serves none of them itself.
  StationCall call;
  EXPECT_FALSE(link->TakeArrival(call));
  EXPECT_FALSE(link->StationConnected());
}

TEST_F(AgwHandOverTest, UpToTheLimitStationsComeInThenTheNextIsToldBusyAndDisconnected) {
  // KORVAN-1 is configured but not registered (APPL is $01): sent away at once.
  tnc.Connect("G0NEW", "KORVAN-1");
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  // Waiting to be taken over holds a place as being served does.
  tnc.Connect("G4ABC-7", "KORVAN");
  tnc.Connect("G8XYZ", "KORVAN");
  tnc.Connect("G3ONE", "KORVAN");
  ASSERT_TRUE(PumpUntilReceived('D', 1));
  EXPECT_EQ(tnc.Received('D')[0], (AgwFrame{0, 'D', kAgwPidText, "KORVAN", "G3ONE", TcpLink::kBusyText}));
  UntilDue();
  ASSERT_TRUE(PumpUntilReceived('d', 2));
  EXPECT_EQ(Summary(tnc.Received('d')), "d 0 KORVAN-1>G0NEW\nd 0 KORVAN>G3ONE\n");
  AgwHandedStation a, b, none;
  ASSERT_TRUE(link->TakeHandOver(a));
  ASSERT_TRUE(link->TakeHandOver(b));
  EXPECT_FALSE(link->TakeHandOver(none));
  EXPECT_EQ(b.call, (StationCall{"G8XYZ", 0}));

  link->SetStationsServed(2);
  tnc.Connect("G3TWO", "KORVAN");
  ASSERT_TRUE(PumpUntilReceived('D', 2));
  EXPECT_EQ(DataTo("G3TWO").at(0).data, TcpLink::kBusyText);

  link->SetStationsServed(1);  // one has been served to its end
  Arrive("G3SIX");
  EXPECT_EQ(tnc.Received('D').size(), 2u);
}

TEST_F(AgwHandOverTest, WhileTheLinkIsClosedStationsAreToldSo) {
  link->SetAdmission(Admission::kClosed);
  tnc.Connect("G4ABC-7", "KORVAN");
  ASSERT_TRUE(PumpUntilReceived('D', 1));
  EXPECT_EQ(tnc.Received('D')[0].data, TcpLink::kClosedText);
  AgwHandedStation none;
  EXPECT_FALSE(link->TakeHandOver(none));
}

TEST_F(AgwHandOverTest, AStationLostBeforeItWasTakenOverHoldsNoPlace) {
  tnc.Connect("G4ABC-7", "KORVAN");
  tnc.Disconnect("G4ABC-7", "KORVAN");
  tnc.Connect("G8XYZ", "KORVAN");
  tnc.Connect("G3ONE", "KORVAN");  // the second place is still free
  Settle();
  AgwHandedStation first, second;
  ASSERT_TRUE(link->TakeHandOver(first));
  ASSERT_TRUE(link->TakeHandOver(second));
  EXPECT_EQ(first.call, (StationCall{"G8XYZ", 0}));
  EXPECT_EQ(second.call, (StationCall{"G3ONE", 0}));
  EXPECT_TRUE(tnc.Received('D').empty());
}

TEST_F(AgwHandOverTest, DataGoesToAndComesFromEachStationApart) {
  const uint32_t a = Arrive("G4ABC-7");
  const uint32_t b = Arrive("G8XYZ");
  tnc.Data("G4ABC-7", "KORVAN", "one for a ");
  tnc.Data("G8XYZ", "KORVAN", "one for b ");
  tnc.Data("G4ABC", "KORVAN", "nobody's");
  tnc.Data("G4ABC-7", "KORVAN", "two for a");
  tnc.Data("G8XYZ", "KORVAN", "two for b");
  std::string gotA, gotB;
  ASSERT_TRUE(PumpUntil([&] {
    gotA += TakeFrom(a);
    gotB += TakeFrom(b);
    return gotB.size() >= 19;
  }));
  EXPECT_EQ(gotA + TakeFrom(a), "one for a two for a");
  EXPECT_EQ(gotB, "one for b two for b");

  WriteTo(b, "to b");
  WriteTo(a, "to a");
  ASSERT_TRUE(PumpUntilReceived('D', 2));
  EXPECT_EQ(Summary(tnc.Received('D')), "D 0 KORVAN>G8XYZ\nD 0 KORVAN>G4ABC-7\n");
  EXPECT_EQ(DataTo("G4ABC-7")[0].data, "to a");
  EXPECT_EQ(DataTo("G8XYZ")[0].data, "to b");
}

TEST_F(AgwHandOverTest, WritesAreCutIntoFramesOfPaclen) {
  link.reset();  // anew, with these settings
  ASSERT_TRUE(tnc.WaitForClient(false));
  tnc.ClearReceived();
  settings.paclen = 10;
  settings.maxframe = 7;
  StartLink();
  Accepting();
  const uint32_t a = Arrive("G4ABC-7");
  WriteTo(a, std::string(25, 'x'));
  ASSERT_TRUE(PumpUntilReceived('D', 3));
  const auto frames = tnc.Received('D');
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].data.size(), 10u);
  EXPECT_EQ(frames[2].data.size(), 5u);
}

TEST_F(AgwHandOverTest, OneStationsFullWindowLeavesTheOtherWritable) {
  tnc.HoldData(true);
  const uint32_t a = Arrive("G4ABC-7");
  const uint32_t b = Arrive("G8XYZ");
  const size_t held = static_cast<size_t>(settings.FramesHeld());
  for (size_t i = 0; i < held; ++i) {
    EXPECT_TRUE(link->WritableTo(a));
    WriteTo(a, "a" + std::to_string(i));
  }
  EXPECT_FALSE(link->WritableTo(a));
  EXPECT_TRUE(link->WritableTo(b));
  WriteTo(a, "a queued");
  WriteTo(b, "b goes");
  ASSERT_TRUE(PumpUntil([&] { return DataTo("G8XYZ").size() == 1; }));
  AnswerRound();
  EXPECT_EQ(DataTo("G4ABC-7").size(), held);
  EXPECT_FALSE(link->WritableTo(a));
  EXPECT_TRUE(link->WritableTo(b));
  // Only the full window is asked about.
  EXPECT_EQ(Summary(tnc.Received('Y')), "Y 0 KORVAN>G4ABC-7\n");

  AcknowledgeAll();
  ASSERT_TRUE(PumpUntil([&] { return DataTo("G4ABC-7").size() == held + 1; }));
  EXPECT_EQ(DataTo("G4ABC-7")[held].data, "a queued");
  EXPECT_TRUE(link->WritableTo(a));
}

TEST_F(AgwHandOverTest, DisconnectingAStationDrainsItsFramesThenSendsItsDisconnect) {
  tnc.HoldData(true);
  const uint32_t a = Arrive("G4ABC-7");
  const uint32_t b = Arrive("G8XYZ");
  WriteTo(a, "last words");
  link->DisconnectStation(a);
  EXPECT_FALSE(link->StationPresent(a));
  EXPECT_TRUE(link->StationPresent(b));
  tnc.Data("G4ABC-7", "KORVAN", "too late");
  AnswerRound();
  AnswerRound();
  EXPECT_TRUE(tnc.Received('d').empty());
  EXPECT_EQ(TakeFrom(a), "");
  AcknowledgeAll();
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  EXPECT_EQ(tnc.Received().back(), (AgwFrame{0, 'd', 0, "KORVAN", "G4ABC-7", ""}));
  // The other is served on.
  tnc.Data("G8XYZ", "KORVAN", "still here");
  ASSERT_TRUE(PumpUntil([&] { return TakeFrom(b) == "still here"; }));
  EXPECT_EQ(tnc.Received('d').size(), 1u);
}

TEST_F(AgwHandOverTest, TheTncsDisconnectEndsOnlyThatStation) {
  const uint32_t a = Arrive("G4ABC-7");
  const uint32_t b = Arrive("G8XYZ");
  tnc.Data("G4ABC-7", "KORVAN", "last");
  tnc.Disconnect("G4ABC-7", "KORVAN", 3);  // the callsigns decide, as with one station
  ASSERT_TRUE(PumpUntil([&] { return !link->StationPresent(a); }));
  EXPECT_TRUE(link->StationPresent(b));
  // What it sent before it went can still be read, once.
  EXPECT_EQ(TakeFrom(a), "last");
  EXPECT_EQ(TakeFrom(a), "");
  // What is written to a station that has gone is dropped.
  EXPECT_TRUE(link->WritableTo(a));
  WriteTo(a, "nobody");
  link->DisconnectStation(a);
  WriteTo(b, "somebody");
  ASSERT_TRUE(PumpUntilReceived('D', 1));
  Settle();
  EXPECT_EQ(Summary(tnc.Received('D')), "D 0 KORVAN>G8XYZ\n");
  EXPECT_TRUE(tnc.Received('d').empty());
  // The same station again is a new one.
  link->SetStationsServed(1);
  EXPECT_NE(Arrive("G4ABC-7"), a);
}

TEST_F(AgwHandOverTest, TheReceiveLimitHoldsForEachStationApart) {
  const uint32_t a = Arrive("G4ABC-7");
  const uint32_t b = Arrive("G8XYZ");
  const std::string frame(kAgwMaxDataLen, 'f');
  // Each up to the limit, together twice as much: nobody is lost.
  for (size_t sent = 0; sent < kAgwReceiveLimit; sent += frame.size()) {
    tnc.Data("G4ABC-7", "KORVAN", frame);
    tnc.Data("G8XYZ", "KORVAN", frame);
  }
  tnc.Data("G4ABC-7", "KORVAN", "!");
  ASSERT_TRUE(PumpUntil([&] { return !link->StationPresent(a); }));
  EXPECT_TRUE(link->StationPresent(b));
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  EXPECT_EQ(tnc.Received('d')[0].callTo, "G4ABC-7");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "agw: G4ABC-7 sent more than the server could take; disconnected");
  EXPECT_EQ(TakeFrom(b), std::string(kAgwReceiveLimit, 'f'));
}

TEST_F(AgwHandOverTest, ALostTncEndsEveryStation) {
  const uint32_t a = Arrive("G4ABC-7");
  const uint32_t b = Arrive("G8XYZ");
  tnc.Connect("G3ONE", "KORVAN");
  Settle();
  tnc.DropClient();
  ASSERT_TRUE(PumpUntil([&] { return !link->Online(); }));
  EXPECT_FALSE(link->StationPresent(a));
  EXPECT_FALSE(link->StationPresent(b));
  AgwHandedStation none;
  EXPECT_FALSE(link->TakeHandOver(none));
}

TEST_F(AgwHandOverTest, FinishDrainsAndDisconnectsEveryStationThenWithdraws) {
  tnc.HoldData(true);
  Arrive("G4ABC-7");
  const uint32_t b = Arrive("G8XYZ");
  WriteTo(b, "goodbye");
  int waits = 0;
  size_t reported = 0;
  finishWait = [&](std::vector<pollfd>& fds, int timeoutMs) {
    poll(fds.data(), fds.size(), std::min(timeoutMs, 5));
    nowMs += static_cast<uint64_t>(timeoutMs);
    if (++waits == 3) tnc.Acknowledge();
    // The TNC reports each link down once; nothing may follow the last.
    const std::vector<AgwFrame> ds = tnc.Received('d');
    for (; reported < ds.size(); ++reported) tnc.Disconnect(ds[reported].callTo, "KORVAN");
  };
  link->Finish(5000);
  ASSERT_TRUE(tnc.WaitForClient(false));
  EXPECT_EQ(DataTo("G8XYZ").size(), 1u);
  std::string ends;  // every frame after the data frame
  bool after = false;
  for (const AgwFrame& frame : tnc.Received()) {
    if (after && frame.kind != 'Y') ends += Summary({frame});
    after = after || frame.kind == 'D';
  }
  // The one with nothing to send goes first; the other once its frame is acknowledged.
  EXPECT_EQ(ends, "d 0 KORVAN>G4ABC-7\nd 0 KORVAN>G8XYZ\nx 0 KORVAN>\n");
}

}  // namespace
}  // namespace korvane
