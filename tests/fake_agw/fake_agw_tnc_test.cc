// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/fake_agw/fake_agw_tnc.h"
#include "tests/fake_agw/raw_agw_client.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>

namespace korvane::testing {
namespace {

// Runs the fake TNC against a plain client on real loopback sockets and checks both directions:
// what it answers or injects, and what it records. Each test builds its own fake first and then
// connects to that fake's port, so no script or count passes from one test to another. The fake
// works on a thread of its own, so a test reads a reply or waits on a condition before it looks at
// recorded state. Frames on one connection are handled in the order sent, so a reply also proves
// that the frames before it have been taken in.
uint32_t Le32(const std::string& data) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i) {
    // The inner cast keeps a byte of 0x80 or more from being sign-extended over the higher bits.
    // The bytes D5 07 00 00 give 0xD5 + 7 * 256 = 2005.
    value |= static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << (8 * i);
  }
  return value;
}

const AgwFrame kPoll{0, agw_kind::kOutstanding, 0, "KORVAN", "G4ABC", ""};

TEST(FakeAgwTnc, AnswersRegistrationWithTheScriptedByte) {
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "registered" : "refused");
    FakeAgwTnc tnc;
    tnc.SetRegisterAnswer(registered);
    RawAgwClient client(tnc.Port());
    client.Send({1, agw_kind::kRegister, 0, "KORVAN-2", "", ""});
    AgwFrame answer;
    ASSERT_TRUE(client.Read(answer));
    // The answer is one binary byte, 1 or 0, not a digit character. Comparing whole frames also
    // pins that the port and the own call come back as they were sent.
    EXPECT_EQ(answer, (AgwFrame{1, 'X', 0, "KORVAN-2", "", std::string(1, registered ? 1 : 0)}));
  }
}

TEST(FakeAgwTnc, AnswersOutstandingWithTheScriptedCountPlusHeldData) {
  FakeAgwTnc tnc;
  tnc.SetOutstanding(3);
  tnc.HoldData(true);
  RawAgwClient client(tnc.Port());
  client.Send({0, agw_kind::kData, kAgwPidText, "KORVAN", "G4ABC", "one"});
  client.Send({0, agw_kind::kData, kAgwPidText, "KORVAN", "G4ABC", "two"});
  client.Send(kPoll);
  AgwFrame answer;
  ASSERT_TRUE(client.Read(answer));
  EXPECT_EQ(answer.kind, 'Y');
  EXPECT_EQ(answer.callFrom, "KORVAN");
  EXPECT_EQ(answer.callTo, "G4ABC");
  // The size needs its own check, because Le32 takes missing bytes as zero and would accept a
  // shorter answer. The count is 3 scripted plus 2 held, so 5.
  EXPECT_EQ(answer.data.size(), 4u);
  EXPECT_EQ(Le32(answer.data), 5u);
  // Both calls are needed to reach 0: acknowledging alone would leave the scripted 3, and clearing
  // the script alone the 2 held frames.
  tnc.Acknowledge();
  tnc.SetOutstanding(0);
  client.Send(kPoll);
  ASSERT_TRUE(client.Read(answer));
  EXPECT_EQ(Le32(answer.data), 0u);
}

// Each connection (own call, remote) has its own window, as on a real TNC.
TEST(FakeAgwTnc, AnswersOutstandingPerConnection) {
  FakeAgwTnc tnc;
  tnc.HoldData(true);
  RawAgwClient client(tnc.Port());
  const auto data = [&](const std::string& own, const std::string& remote) {
    client.Send({0, agw_kind::kData, kAgwPidText, own, remote, "x"});
  };
  // Also the point of synchronisation: a 'D' gets no reply, but once this one is read the data
  // frames sent before it have been counted. The checks are EXPECTs because a fatal assertion
  // compiles only in a function returning void.
  const auto ask = [&](const std::string& own, const std::string& remote) {
    client.Send({0, agw_kind::kOutstanding, 0, own, remote, ""});
    AgwFrame answer;
    EXPECT_TRUE(client.Read(answer));
    EXPECT_EQ(answer.callFrom + ">" + answer.callTo, own + ">" + remote);
    return Le32(answer.data);
  };
  data("KORVAN", "G4ABC");
  data("KORVAN", "G4ABC");
  data("KORVAN", "G8XYZ");
  data("KORVAN-4", "G4ABC");
  EXPECT_EQ(ask("KORVAN", "G4ABC"), 2u);
  EXPECT_EQ(ask("KORVAN-4", "G4ABC"), 1u);
  EXPECT_EQ(ask("KORVAN", "G8XYZ"), 1u);
  EXPECT_EQ(ask("KORVAN", "M0NEW"), 0u);
  EXPECT_EQ(tnc.Unacknowledged("G4ABC"), 3u) << "every own call";
  EXPECT_EQ(tnc.Unacknowledged("G8XYZ"), 1u);

  for (int i = 0; i < 3; ++i) data("KORVAN", "G3ACK");
  EXPECT_EQ(ask("KORVAN", "G3ACK"), 3u);
  tnc.Acknowledge("G3ACK", 2);  // the oldest two of three
  EXPECT_EQ(ask("KORVAN", "G3ACK"), 1u);
  EXPECT_EQ(ask("KORVAN", "G4ABC"), 2u);

  tnc.SetOutstanding("G8XYZ", 50);
  EXPECT_EQ(ask("KORVAN", "G8XYZ"), 51u);
  EXPECT_EQ(ask("KORVAN", "G4ABC"), 2u) << "another station's answer changed";
  tnc.Acknowledge("G4ABC");
  EXPECT_EQ(ask("KORVAN", "G4ABC"), 0u);
  EXPECT_EQ(ask("KORVAN-4", "G4ABC"), 0u);
  EXPECT_EQ(ask("KORVAN", "G8XYZ"), 51u);
  EXPECT_EQ(tnc.Unacknowledged("G4ABC"), 0u);
  EXPECT_EQ(tnc.MostUnacknowledged("G4ABC"), 3u) << "the most held at once stays known";

  // The global script and acknowledgement reach every connection.
  tnc.SetOutstanding(1);
  EXPECT_EQ(ask("KORVAN", "G4ABC"), 1u);
  // Three parts add up here: 1 for every connection, 50 for this remote and 1 held frame.
  // Acknowledging takes away just the held one, which leaves 51.
  EXPECT_EQ(ask("KORVAN", "G8XYZ"), 52u);
  tnc.Acknowledge();
  EXPECT_EQ(ask("KORVAN", "G8XYZ"), 51u);
  EXPECT_EQ(tnc.Unacknowledged("G8XYZ"), 0u);
  tnc.SetOutstanding("G8XYZ", 0);
  tnc.SetOutstanding(0);
  EXPECT_EQ(ask("KORVAN", "G8XYZ"), 0u);
  // The scripted 50 never enters the peak, which counts held data frames alone.
  EXPECT_EQ(tnc.MostUnacknowledged("G8XYZ"), 1u);
  EXPECT_EQ(tnc.MostUnacknowledged("M0NEW"), 0u);
}

TEST(FakeAgwTnc, LeavesOutstandingUnansweredWhenScriptedSo) {
  FakeAgwTnc tnc;
  tnc.AnswerOutstanding(false);
  RawAgwClient client(tnc.Port());
  // The poll goes first so that the test needs no time-out: if it were answered, its 'Y' would be
  // the first frame read.
  client.Send(kPoll);
  client.Send({0, agw_kind::kVersion, 0, "", "", ""});
  AgwFrame answer;
  ASSERT_TRUE(client.Read(answer));
  EXPECT_EQ(answer.kind, 'R');  // the poll got nothing, the next request its answer
  EXPECT_EQ(Le32(answer.data.substr(0, 4)), 2005u);
  EXPECT_EQ(Le32(answer.data.substr(4)), 127u);
}

TEST(FakeAgwTnc, AnswersThePortList) {
  FakeAgwTnc tnc;
  RawAgwClient client(tnc.Port());
  client.Send({0, agw_kind::kPorts, 0, "", "", ""});
  AgwFrame answer;
  ASSERT_TRUE(client.Read(answer));
  EXPECT_EQ(answer.kind, 'G');
  EXPECT_EQ(answer.data.substr(0, 2), "1;");
  EXPECT_EQ(answer.data.back(), '\0');
}

TEST(FakeAgwTnc, RecordsEveryFrameInOrder) {
  FakeAgwTnc tnc;
  RawAgwClient client(tnc.Port());
  const AgwFrame sent[] = {
      {0, 'X', 0, "KORVAN", "", ""},
      {0, 'D', kAgwPidText, "KORVAN", "G4ABC", std::string("\0\r\n\xFF", 4)},
      {0, 'd', 0, "KORVAN", "G4ABC", ""},
      {0, 'x', 0, "KORVAN", "", ""},
  };
  for (const AgwFrame& frame : sent) client.Send(frame);
  // The 'x' was sent last, so once it is recorded the three frames before it are too.
  ASSERT_TRUE(tnc.WaitForCount('x', 1));
  const std::vector<AgwFrame> got = tnc.Received();
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], sent[i]);
  EXPECT_EQ(tnc.Received('D').size(), 1u);
}

TEST(FakeAgwTnc, InjectsConnectDataAndDisconnectAsATncWritesThem) {
  FakeAgwTnc tnc;
  RawAgwClient client(tnc.Port());
  // A connect can succeed from the listen queue before the fake's thread has accepted it, so wait
  // until there is a client to inject to.
  ASSERT_TRUE(tnc.WaitForClient(true));
  tnc.Connect("G4ABC-3", "KORVAN", 1);
  tnc.Data("G4ABC-3", "KORVAN", "W\r", 1);
  tnc.Disconnect("G4ABC-3", "KORVAN", 1);
  AgwFrame frame;
  ASSERT_TRUE(client.Read(frame));
  // The station is callFrom here, the reverse of frames the client sends. The length 34 is 25
  // characters of text, 7 of callsign, the CR and the NUL; it is given because the NUL would
  // otherwise end the string.
  EXPECT_EQ(frame, (AgwFrame{1, 'C', 0, "G4ABC-3", "KORVAN",
                             std::string("*** CONNECTED To Station G4ABC-3\r\0", 34)}));
  ASSERT_TRUE(client.Read(frame));
  EXPECT_EQ(frame, (AgwFrame{1, 'D', kAgwPidText, "G4ABC-3", "KORVAN", "W\r"}));
  ASSERT_TRUE(client.Read(frame));
  EXPECT_EQ(frame.kind, 'd');
  EXPECT_EQ(frame.data, std::string("*** DISCONNECTED From Station G4ABC-3\r\0", 39));
}

TEST(FakeAgwTnc, DroppedClientIsClosedAndTheNextIsAccepted) {
  FakeAgwTnc tnc;
  {
    RawAgwClient first(tnc.Port());
    ASSERT_TRUE(tnc.WaitForClient(true));
    tnc.DropClient();
    EXPECT_FALSE(tnc.ClientConnected());
    EXPECT_TRUE(first.Closed());
  }
  RawAgwClient second(tnc.Port());
  ASSERT_TRUE(tnc.WaitForClient(true));
  EXPECT_EQ(tnc.Accepted(), 2);
}

TEST(FakeAgwTnc, RefusesConnectsUntilItListensAgainOnTheSamePort) {
  FakeAgwTnc tnc;
  const uint16_t port = tnc.Port();
  tnc.Refuse(true);
  EXPECT_FALSE(RawAgwClient(port).connected());
  tnc.Refuse(false);
  EXPECT_EQ(tnc.Port(), port);
  RawAgwClient client(port);
  EXPECT_TRUE(client.connected());
  EXPECT_TRUE(tnc.WaitForClient(true));
}

TEST(FakeAgwTnc, ClosesAClientThatAnnouncesAHugeFrame) {
  FakeAgwTnc tnc;
  RawAgwClient client(tnc.Port());
  std::string header = EncodeAgwFrame({0, 'D', kAgwPidText, "KORVAN", "G4ABC", ""});
  // Byte 30 is the third of a little-endian length, so a 1 there is worth 1 << 16. No payload
  // follows, so the close has to come from the announced length alone.
  header[30] = '\x01';  // DataLen 65536
  client.SendBytes(header);
  EXPECT_TRUE(client.Closed());
}

TEST(FakeAgwTnc, HandsEveryReceivedFrameToItsHook) {
  // Declared before the fake, so that they outlive its thread, on which the hook uses them.
  std::mutex mutex;
  std::vector<char> kinds;
  FakeAgwTnc tnc;
  tnc.OnFrame([&](const AgwFrame& frame) {
    std::lock_guard lock(mutex);
    kinds.push_back(frame.kind);
  });
  RawAgwClient client(tnc.Port());
  client.Send({0, 'X', 0, "KORVAN", "", ""});
  client.Send({0, 'D', kAgwPidText, "KORVAN", "G4ABC", "x"});
  ASSERT_TRUE(tnc.WaitForCount('D', 1));
  std::lock_guard lock(mutex);
  EXPECT_EQ(std::string(kinds.begin(), kinds.end()), "XD");
}

TEST(FakeAgwTnc, CountsAFrameThatArrivesInPieces) {
  FakeAgwTnc tnc;
  RawAgwClient client(tnc.Port());
  const std::string wire = EncodeAgwFrame({0, 'D', kAgwPidText, "KORVAN", "G4ABC", "split"});
  client.SendBytes(wire.substr(0, 20));
  // The rest must not be sent before the first piece has been read, or both could arrive in one
  // read and count as whole. Polls for up to 200 * 10 ms, two seconds.
  for (int i = 0; i < 200 && tnc.SplitFrames() == 0; ++i) usleep(10000);
  EXPECT_EQ(tnc.SplitFrames(), 1);
  client.SendBytes(wire.substr(20));
  client.Send({0, 'D', kAgwPidText, "KORVAN", "G4ABC", "whole"});
  ASSERT_TRUE(tnc.WaitForCount('D', 2));
  EXPECT_EQ(tnc.SplitFrames(), 1);
  EXPECT_EQ(tnc.Received('D')[0].data, "split");
}

}  // namespace
}  // namespace korvane::testing
