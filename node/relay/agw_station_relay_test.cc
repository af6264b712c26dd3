// SPDX-License-Identifier: GPL-2.0-or-later
// The relay between an AGW link in hand-over mode and the processes serving
// its stations, over real socket pairs and the fake TNC; the test plays the
// processes.
#include "node/relay/agw_station_relay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/agw_link_test_fixture.h"
#include "node/relay/relay_wire.h"

namespace korvane {
namespace {

using testing::Summary;

// A station's process as the relay sees it: its end of the socket pair and
// what came to it.
struct Process {
  uint32_t id = 0;
  int fd = -1;
  size_t credits = kRelayFirstCredits;
  size_t creditMessages = 0;
  std::string data;
  size_t messages = 0;
  bool ended = false;  // the relay closed its end: the station is gone
};

class AgwStationRelayTest : public testing::AgwLinkFixture {
 protected:
  AgwStationRelayTest() { handOver = 2; }
  ~AgwStationRelayTest() override {
    relay.reset();
    for (int fd : processFds) close(fd);
  }

  void SetUp() override {
    StartLink();
    Accepting();
    relay = std::make_unique<AgwStationRelay>(*link);
  }

  void ServiceOthers() override {
    if (relay) relay->Service();
  }
  void AddOtherPollFds(std::vector<pollfd>& fds) override {
    if (relay) relay->AddPollFds(fds);
  }

  // A station connects; the relay takes it over for a process.
  void Arrive(const std::string& remote, Process& process) {
    tnc.Connect(remote, "KORVAN", settings.radioPort);
    AgwHandedStation station;
    ASSERT_TRUE(PumpUntil([&] { return link->TakeHandOver(station); })) << remote;
    process.id = station.id;
    process.fd = relay->Add(station);
    if (firstId == 0) firstId = station.id;
    ASSERT_GE(process.fd, 0);
    processFds.push_back(process.fd);
  }

  // What the relay sent the process so far.
  void Read(Process& p) {
    uint8_t message[kRelayMaxMessage + 1];
    while (!p.ended) {
      const ssize_t n = recv(p.fd, message, sizeof message, MSG_DONTWAIT);
      if (n < 0) return;
      if (n == 0) {
        p.ended = true;
      } else if (message[0] == kRelayCredit) {
        ASSERT_EQ(n, 2);
        EXPECT_GT(message[1], 0);
        p.credits += message[1];
        ++p.creditMessages;
      } else {
        ASSERT_EQ(message[0], kRelayData);
        ASSERT_LE(static_cast<size_t>(n), kRelayMaxMessage);
        p.data.append(reinterpret_cast<char*>(message) + 1, static_cast<size_t>(n) - 1);
        ++p.messages;
      }
    }
  }

  // A packet for the station, spending a credit as the process does.
  void Send(Process& p, const std::string& packet) {
    EXPECT_GT(p.credits, 0u) << "sent without a credit";
    if (p.credits > 0) --p.credits;
    ASSERT_EQ(send(p.fd, packet.data(), packet.size(), MSG_DONTWAIT), static_cast<ssize_t>(packet.size()));
  }

  bool PumpUntilProcess(Process& p, const std::function<bool()>& condition) {
    return PumpUntil([&] {
      Read(p);
      return condition();
    });
  }

  // The frames the TNC may hold: its window and those ahead of it.
  size_t Held() const { return static_cast<size_t>(settings.FramesHeld()); }

  // As many packets as the TNC may hold, on the credits given for them: the
  // window is full, and no credit is left.
  bool FillTheWindow(Process& p) {
    if (!PumpUntilProcess(p, [&] { return p.credits == Held(); })) return false;
    for (size_t i = 0; i < Held(); ++i) Send(p, "fill");
    return PumpUntil([&] { return DataTo(remoteOf(p)).size() == Held(); }) && p.credits == 0;
  }

  std::string remoteOf(const Process& p) const { return p.id == firstId ? "G4ABC-7" : "G8XYZ"; }

  // Pumps a while, then reads what came to the process.
  void SettleAndRead(Process& p) {
    Settle();
    Read(p);
  }

  std::vector<AgwFrame> DataTo(const std::string& remote) const {
    std::vector<AgwFrame> out;
    for (const AgwFrame& frame : tnc.Received('D')) {
      if (frame.callTo == remote) out.push_back(frame);
    }
    return out;
  }

  std::unique_ptr<AgwStationRelay> relay;
  std::vector<int> processFds;
  uint32_t firstId = 0;  // G4ABC-7's, who arrives first
};

TEST_F(AgwStationRelayTest, EachPacketIsOneFrameAndTheWindowsRoomComesAsCreditsInOneMessage) {
  tnc.HoldData(true);
  Process a, b;
  Arrive("G4ABC-7", a);
  Arrive("G8XYZ", b);
  // The room of the whole window at once, beside the one credit it starts with.
  ASSERT_TRUE(PumpUntilProcess(a, [&] { return a.credits == Held(); }));
  EXPECT_EQ(a.creditMessages, 1u);
  std::vector<std::string> packets = {"x", std::string(128, 'p'), std::string("\r\n\0\xFF", 4), "four"};
  while (packets.size() < Held() + 4) packets.push_back("packet " + std::to_string(packets.size()));
  for (size_t i = 0; i < Held(); ++i) Send(a, packets[i]);
  ASSERT_TRUE(PumpUntil([&] { return DataTo("G4ABC-7").size() == Held(); }));
  SettleAndRead(a);
  EXPECT_EQ(a.credits, 0u) << "the window is full";
  // The other station's window is its own.
  ASSERT_TRUE(PumpUntilProcess(b, [&] { return b.credits == Held(); }));
  Send(b, "to b");
  ASSERT_TRUE(PumpUntil([&] { return DataTo("G8XYZ").size() == 1; }));
  AnswerRound();
  Read(a);
  EXPECT_EQ(a.credits, 0u);
  EXPECT_EQ(DataTo("G4ABC-7").size(), Held());

  // A window of four acknowledged: four credits in one message.
  tnc.Acknowledge("G4ABC-7", 4);
  AnswerRound(kAgwPollIntervalMs);
  ASSERT_TRUE(PumpUntilProcess(a, [&] { return a.credits == 4; }));
  EXPECT_EQ(a.creditMessages, 2u);
  for (size_t i = Held(); i < packets.size(); ++i) Send(a, packets[i]);
  ASSERT_TRUE(PumpUntil([&] { return DataTo("G4ABC-7").size() == packets.size(); }));
  const std::vector<AgwFrame> frames = DataTo("G4ABC-7");
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(frames[i], (AgwFrame{0, 'D', kAgwPidText, "KORVAN", "G4ABC-7", packets[i]}));
  }
  EXPECT_EQ(DataTo("G8XYZ").size(), 1u);
  EXPECT_LE(tnc.MostUnacknowledged("G4ABC-7"), Held());
}

TEST_F(AgwStationRelayTest, PacketsSentWithoutCreditWaitOutsideTheWindowAndNoneIsLost) {
  tnc.HoldData(true);
  Process a;
  Arrive("G4ABC-7", a);
  std::string sent;
  const size_t count = 2 * Held() + 1;
  for (size_t i = 0; i < count; ++i) {
    const std::string packet = "packet " + std::to_string(i);
    sent += packet;
    a.credits = 1;  // a process that ignores the credits
    Send(a, packet);
  }
  ASSERT_TRUE(PumpUntil([&] { return DataTo("G4ABC-7").size() == Held(); }));
  AnswerRound();
  EXPECT_EQ(DataTo("G4ABC-7").size(), Held());
  std::string aired;
  for (int round = 0; round < 4 && DataTo("G4ABC-7").size() < count; ++round) {
    tnc.Acknowledge("G4ABC-7");
    AnswerRound();
  }
  for (const AgwFrame& frame : DataTo("G4ABC-7")) aired += frame.data;
  EXPECT_EQ(aired, sent);
  EXPECT_LE(tnc.MostUnacknowledged("G4ABC-7"), Held());
}

TEST_F(AgwStationRelayTest, TheStationsBytesReachItsProcessAsDataMessages) {
  Process a, b;
  Arrive("G4ABC-7", a);
  Arrive("G8XYZ", b);
  std::string big;
  for (size_t i = 0; big.size() < 3 * kAgwMaxDataLen; ++i) big.push_back(static_cast<char>(i * 13 % 256));
  tnc.Data("G4ABC-7", "KORVAN", "to a ");
  tnc.Data("G8XYZ", "KORVAN", "to b");
  for (size_t at = 0; at < big.size(); at += kAgwMaxDataLen) {
    tnc.Data("G4ABC-7", "KORVAN", big.substr(at, kAgwMaxDataLen));
  }
  ASSERT_TRUE(PumpUntil([&] {
    Read(a);
    Read(b);
    return a.data.size() == 5 + big.size() && b.data == "to b";
  }));
  EXPECT_EQ(a.data, "to a " + big);
  EXPECT_GE(a.messages, 1 + big.size() / (kRelayMaxMessage - 1));
}

TEST_F(AgwStationRelayTest, TheProcessesEndSendsWhatIsQueuedThenDisconnectsTheStation) {
  tnc.HoldData(true);
  Process a, b;
  Arrive("G4ABC-7", a);
  Arrive("G8XYZ", b);
  Send(a, "73");
  ASSERT_EQ(shutdown(a.fd, SHUT_WR), 0);
  ASSERT_TRUE(PumpUntilProcess(a, [&] { return a.ended; }));
  EXPECT_EQ(relay->Count(), 1u);
  EXPECT_FALSE(link->StationPresent(a.id));
  AnswerRound();
  EXPECT_TRUE(tnc.Received('d').empty());  // "73" has not gone yet
  tnc.Acknowledge("G4ABC-7");
  nowMs += kAgwPollIntervalMs;
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  EXPECT_EQ(DataTo("G4ABC-7").at(0).data, "73");
  EXPECT_EQ(Summary(tnc.Received('d')), "d 0 KORVAN>G4ABC-7\n");
  EXPECT_TRUE(link->StationPresent(b.id));
}

TEST_F(AgwStationRelayTest, AProcessReapedWithPacketsUnreadStillHasThemSent) {
  tnc.HoldData(true);
  Process a;
  Arrive("G4ABC-7", a);
  ASSERT_TRUE(FillTheWindow(a));
  a.credits = 1;
  Send(a, "last words");  // it did not wait for its credit, then died
  Settle();
  ASSERT_EQ(DataTo("G4ABC-7").size(), Held());
  relay->Drop(a.id);
  EXPECT_EQ(relay->Count(), 0u);
  Read(a);
  EXPECT_TRUE(a.ended);
  tnc.Acknowledge("G4ABC-7");
  AnswerRound();
  tnc.Acknowledge("G4ABC-7");
  UntilDue();
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  EXPECT_EQ(DataTo("G4ABC-7").back().data, "last words");
}

// Its end closed with the station's bytes unread: the socket reports a reset
// first, and the packets are still behind it.
TEST_F(AgwStationRelayTest, AProcessThatDiedWithBytesUnreadStillHasItsLastPacketsSent) {
  tnc.HoldData(true);
  Process a;
  Arrive("G4ABC-7", a);
  ASSERT_TRUE(FillTheWindow(a));
  tnc.Data("G4ABC-7", "KORVAN", "never read");
  Settle();
  a.credits = 1;
  Send(a, "last words");
  ASSERT_EQ(close(a.fd), 0);
  processFds.clear();
  relay->Drop(a.id);
  EXPECT_EQ(relay->Count(), 0u);
  for (int round = 0; round < 3 && tnc.Received('d').empty(); ++round) {
    tnc.Acknowledge("G4ABC-7");
    UntilDue();
    Settle();
  }
  ASSERT_EQ(DataTo("G4ABC-7").size(), Held() + 1);
  EXPECT_EQ(DataTo("G4ABC-7").back().data, "last words");
}

TEST_F(AgwStationRelayTest, AStationGoneEndsItsProcessAlone) {
  Process a, b;
  Arrive("G4ABC-7", a);
  Arrive("G8XYZ", b);
  tnc.Data("G4ABC-7", "KORVAN", "bye");
  tnc.Disconnect("G4ABC-7", "KORVAN");
  ASSERT_TRUE(PumpUntilProcess(a, [&] { return a.ended; }));
  EXPECT_EQ(a.data, "bye");  // what it sent before it went arrives first
  EXPECT_EQ(relay->Count(), 1u);
  SettleAndRead(b);
  EXPECT_FALSE(b.ended);
  Send(b, "still here");
  ASSERT_TRUE(PumpUntil([&] { return DataTo("G8XYZ").size() == 1; }));
  EXPECT_TRUE(tnc.Received('d').empty());
}

// Its process took nothing for a while (stopped, or stuck on the disk) and
// the station went: what was left for it goes too, not kept for good.
TEST_F(AgwStationRelayTest, AStationGoneWhileItsProcessTookNothingLeavesNothingHeld) {
  Process a, b;
  Arrive("G4ABC-7", a);
  Arrive("G8XYZ", b);
  const std::string frame(kAgwMaxDataLen, 'f');
  // More than the socket pair holds, less than the receive limit.
  for (size_t sent = 0; sent < kAgwReceiveLimit / 2; sent += frame.size()) tnc.Data("G4ABC-7", "KORVAN", frame);
  Settle();
  tnc.Disconnect("G4ABC-7", "KORVAN");
  ASSERT_TRUE(PumpUntil([&] { return relay->Count() == 1; }));
  uint8_t left[64];
  EXPECT_EQ(link->ReadFrom(a.id, left, sizeof left), 0u) << "bytes of a station gone still held";
  ASSERT_TRUE(PumpUntilProcess(a, [&] { return a.ended; }));
  EXPECT_LT(a.data.size(), kAgwReceiveLimit / 2) << "the socket pair held it all: the case is not made";
  EXPECT_TRUE(link->StationPresent(b.id));
}

TEST_F(AgwStationRelayTest, AProcessThatNeverReadsLosesItsStationBeyondTheReceiveLimit) {
  Process a, b;
  Arrive("G4ABC-7", a);
  Arrive("G8XYZ", b);
  const std::string frame(kAgwMaxDataLen, 'f');
  // The limit, and as much again for what the socket pair holds.
  for (size_t sent = 0; sent <= 2 * kAgwReceiveLimit; sent += frame.size()) tnc.Data("G4ABC-7", "KORVAN", frame);
  tnc.Data("G8XYZ", "KORVAN", "small");
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  EXPECT_EQ(tnc.Received('d')[0].callTo, "G4ABC-7");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "agw: G4ABC-7 sent more than the server could take; disconnected");
  ASSERT_TRUE(PumpUntilProcess(a, [&] { return a.ended; }));
  EXPECT_LT(a.data.size(), 2 * kAgwReceiveLimit);
  EXPECT_EQ(a.data, std::string(a.data.size(), 'f'));
  ASSERT_TRUE(PumpUntilProcess(b, [&] { return b.data == "small"; }));
  EXPECT_TRUE(link->StationPresent(b.id));
}

}  // namespace
}  // namespace korvane
