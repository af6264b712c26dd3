// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_station.h"

namespace korvane {
namespace {

using sim::SimStation;

// Tests Link against two kinds of node. LinkTest uses the simulated station, whose counters show
// which node calls a Link method made and whose events fall due by a simulated clock. LinkBuffers
// uses a node with four-byte buffers and counts its calls, to show when Link goes round the node
// and when it must ask it again. Port 1 is the node's unit 0, the one unit that has buffers there.
constexpr int16_t kPort = 1;

class LinkTest : public ::testing::Test {
 protected:
  // SendText and SendToUser take no port argument, so without this they would use port 0.
  LinkTest() { link.SetPortNumber(kPort); }

  // A failed ASSERT leaves only this helper; the test that called it runs on.
  void ConnectNow(const std::string& callsign = "G4ABC") {
    station.Connect(callsign);
    ASSERT_TRUE(station.Connected());
  }

  // Declared first because members are built in this order and the station and keyboard are given
  // the clock; link comes last as it refers to the others.
  sim::SimClock clock;
  SimStation station{clock};
  sim::SimKeyboard keyboard{clock};
  sim::SimScreen screen;
  Link link{station, keyboard, screen};
};

// --- port bytes ---

TEST_F(LinkTest, PortDataReadyGivesTheWaitingBitItself) {
  EXPECT_EQ(link.PortDataReady(kPort), 0);
  ConnectNow();
  station.Deliver("x");
  EXPECT_EQ(link.PortDataReady(kPort), kStatusByteWaiting);
  // Asking must not take the byte: it is still unread afterwards.
  EXPECT_EQ(station.receiveCalls, 0);
  EXPECT_EQ(station.Unread(), 1u);
}

TEST_F(LinkTest, PortReadByteWithNothingWaitingGivesMinusOneAndDoesNotReceive) {
  ConnectNow();
  EXPECT_EQ(link.PortReadByte(kPort), -1);
  // One status reading settles it; there is no waiting for a byte to come.
  EXPECT_EQ(station.statusCalls, 1);
  EXPECT_EQ(station.receiveCalls, 0);
}

TEST_F(LinkTest, PortReadByteGivesEveryByteValueAsZeroTo255) {
  ConnectNow();
  // The length is given because the text begins with a zero byte, at which a plain literal would
  // end.
  station.Deliver(std::string("\x00\x7F\x80\xFF", 4));
  std::vector<int> got;
  // The fifth read finds the port empty, so the list shows FFh as 255 and nothing waiting as -1
  // side by side.
  for (int i = 0; i < 5; ++i) got.push_back(link.PortReadByte(kPort));
  EXPECT_EQ(got, (std::vector<int>{0, 0x7F, 0x80, 0xFF, -1}));
  EXPECT_EQ(station.receiveCalls, 4);
}

TEST_F(LinkTest, PortWriteByteSendsAtOnceWhenThePortTakes) {
  ConnectNow();
  link.PortWriteByte(kPort, 0x05);
  EXPECT_EQ(station.statusCalls, 1);
  EXPECT_EQ(station.Sent(), "\x05");
}

TEST_F(LinkTest, PortWriteByteKeepsReadingTheStatusUntilBothTakeBitsShow) {
  struct Row {
    const char* name;
    std::vector<uint16_t> readings;  // before the first reading with both bits
  };
  const Row rows[] = {
      {"0010h without 2000h", {kStatusCanTake}},
      {"2000h without 0010h", {kStatusCanTakeToo}},
      {"neither", {0}},
      {"each alone, many times", {kStatusCanTake, kStatusCanTakeToo, kStatusCanTake, 0,
                                  kStatusCanTakeToo, kStatusCanTake}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own clock, station and link, so the counters start from zero and no
    // scripted reading is left over from the row before.
    sim::SimClock clock;
    SimStation station(clock);
    Link link(station, keyboard, screen);
    station.Connect("G4ABC");
    station.ScriptTakeBits(row.readings);
    link.PortWriteByte(kPort, 'Z');
    // The scripted readings all fail and the next one shows both bits: six readings in the last
    // row make seven status calls.
    EXPECT_EQ(station.statusCalls, static_cast<int>(row.readings.size()) + 1);
    EXPECT_EQ(station.sendCalls, 1);
    EXPECT_EQ(station.Sent(), "Z");
  }
}

TEST_F(LinkTest, TheNodeSeesThePortNumberMinusOne) {
  // Port 3 becomes unit 2, so a call that passed the port number on unchanged would show.
  link.SetPortNumber(3);
  link.PortDataReady(3);
  EXPECT_EQ(station.lastUnit, 2);
  link.PortReadByte(3);
  EXPECT_EQ(station.lastUnit, 2);
  link.PortWriteByte(3, 'x');
  EXPECT_EQ(station.lastUnit, 2);
  link.PortCommandMode(3);
  EXPECT_EQ(station.lastUnit, 2);
  char callsign[kCallsignMax + 1];
  link.QueryConnection(callsign, 3);
  EXPECT_EQ(station.lastUnit, 2);
  link.RequestBye(3);
  EXPECT_EQ(station.byeUnit, 2);
  // No port is passed here; the unit comes from SetPortNumber.
  link.SendText("t");
  EXPECT_EQ(station.lastUnit, 2);
}

// --- command mode and bye ---

TEST_F(LinkTest, PortCommandModeMakesTheNextTextTncCommandLines) {
  ConnectNow();
  link.PortCommandMode(kPort);
  EXPECT_EQ(station.commandModeCalls, 1);
  link.SendText("TRANS\r");
  EXPECT_EQ(station.Commands(), std::vector<std::string>{"TRANS\r"});
  EXPECT_EQ(station.Sent(), "");
  // The CR ended the command line and with it command mode, so the same call now reaches the
  // station.
  link.SendText("data");
  EXPECT_EQ(station.Sent(), "data");
}

TEST_F(LinkTest, RequestByeCallsTheNodeOnceAndSendsNothing) {
  ConnectNow();
  link.RequestBye(kPort);
  EXPECT_EQ(station.byeCalls, 1);
  EXPECT_EQ(station.sendCalls, 0);
}

// --- text with local echo ---

TEST_F(LinkTest, SendTextSendsTheBytesAndEchoesThemWithALineFeedAfterCr) {
  ConnectNow();
  link.SendText("OK\r");
  EXPECT_EQ(station.Sent(), "OK\r");
  // Three bytes go out but four are shown: the line feed after the CR exists on the screen only.
  EXPECT_EQ(station.sendCalls, 3);
  EXPECT_EQ(screen.Written(), "OK\r\n");
  EXPECT_EQ(screen.Text(1, 1, 3), "OK ");
  EXPECT_EQ(screen.CursorRow(), 2);
}

TEST_F(LinkTest, SendTextShowsAndConsumesWhatTheStationSentMeanwhile) {
  ConnectNow();
  station.Deliver("typed\rmore");
  link.SendText("OK\r");
  EXPECT_EQ(station.Sent(), "OK\r");
  // The station's text comes after the whole of the server's own, because SendText empties the
  // port only once its last byte is sent. It gets the same line feed after a CR.
  EXPECT_EQ(screen.Written(), "OK\r\ntyped\r\nmore");
  EXPECT_EQ(station.Unread(), 0u);
  EXPECT_EQ(link.PortReadByte(kPort), -1);
}

TEST_F(LinkTest, SendTextLeavesBytesThatAreNotYetDue) {
  ConnectNow();
  // These bytes fall due at 1000 while the clock stands at 0, so the status shows nothing waiting
  // and SendText returns instead of staying for them.
  station.Deliver("later", 1000);
  link.SendText("OK\r");
  EXPECT_EQ(screen.Written(), "OK\r\n");
  EXPECT_EQ(station.Unread(), 5u);
}

TEST_F(LinkTest, SendTextShowsTheNodeAnswersToCommandLines) {
  // No station is connected in this test: command lines and their answers pass between the server
  // and the node alone.
  station.SetCommandAnswer("ok\r");
  link.PortCommandMode(kPort);
  link.SendText("ECHO OFF\r");
  link.SendText("CONOK ON\r");
  EXPECT_EQ(station.Commands(), (std::vector<std::string>{"ECHO OFF\r", "CONOK ON\r"}));
  // Each answer stands right after its own command, since every SendText shows what waits before
  // it returns.
  EXPECT_EQ(screen.Written(), "ECHO OFF\r\nok\r\nCONOK ON\r\nok\r\n");
  EXPECT_EQ(station.Unread(), 0u);
}

TEST_F(LinkTest, SendTextOfAnEmptyTextSendsNothing) {
  ConnectNow();
  link.SendText("");
  EXPECT_EQ(station.sendCalls, 0);
  EXPECT_EQ(screen.Written(), "");
}

TEST_F(LinkTest, SendTextWaitsForABusyPort) {
  ConnectNow();
  // All three readings hold back the 'a'; the fourth lets it go, and the 'b' then finds the port
  // ready.
  station.ScriptTakeBits({0, kStatusCanTake, 0});
  link.SendText("ab");
  EXPECT_EQ(station.Sent(), "ab");
  EXPECT_EQ(screen.Written(), "ab");
}

// --- replies to the station ---

TEST_F(LinkTest, SendToUserSendsWhileAStationIsConnected) {
  ConnectNow();
  EXPECT_EQ(link.SendToUser("Hi\r"), 0);
  EXPECT_EQ(station.Sent(), "Hi\r");
  EXPECT_FALSE(link.linkLost);
}

TEST_F(LinkTest, SendToUserWithNoStationSetsLinkLostAndSendsNothing) {
  EXPECT_EQ(link.SendToUser("Hi\r"), 1);
  EXPECT_TRUE(link.linkLost);
  EXPECT_EQ(station.sendCalls, 0);
  EXPECT_EQ(screen.Written(), "");
}

TEST_F(LinkTest, SendToUserOnceLinkLostSendsNothingEvenWhileConnected) {
  ConnectNow();
  // Set by hand while the node still reports the station, to show that the flag outweighs the
  // node's answer.
  link.linkLost = true;
  EXPECT_EQ(link.SendToUser("Hi\r"), 1);
  EXPECT_EQ(station.sendCalls, 0);
  EXPECT_EQ(screen.Written(), "");
  EXPECT_TRUE(link.linkLost);
}

TEST_F(LinkTest, SendToUserStaysSilentAfterALossUntilTheFlagIsCleared) {
  // The station is there from 0, gone from 10 and back from 20; the two steps of the clock below
  // land on 10 and on 20.
  station.Connect("G4ABC", 0);
  station.Drop(10);
  station.Connect("G4ABC", 20);
  EXPECT_EQ(link.SendToUser("one\r"), 0);
  clock.Advance(10);
  EXPECT_EQ(link.SendToUser("two\r"), 1);
  clock.Advance(10);
  ASSERT_TRUE(station.Connected());
  // The station is back, but the loss seen at 10 still holds, so "three" is dropped like "two".
  EXPECT_EQ(link.SendToUser("three\r"), 1);
  link.linkLost = false;
  EXPECT_EQ(link.SendToUser("four\r"), 0);
  EXPECT_EQ(station.Sent(), "one\rfour\r");
}

TEST_F(LinkTest, StationGoneAsksTheNodeEachTimeAndStaysTrueUntilTheFlagIsCleared) {
  station.Connect("G4ABC", 0);
  station.Drop(10);
  station.Connect("G4ABC", 20);
  EXPECT_FALSE(link.StationGone(kPort));
  EXPECT_EQ(station.queryCalls, 1);
  clock.Advance(10);
  EXPECT_TRUE(link.StationGone(kPort));
  EXPECT_TRUE(link.linkLost);
  clock.Advance(10);
  EXPECT_TRUE(link.StationGone(kPort)) << "a station back again does not clear the loss";
  link.linkLost = false;
  // With the flag cleared, the answer again rests on the node alone, which sees the station that
  // returned at 20.
  EXPECT_FALSE(link.StationGone(kPort));
  EXPECT_EQ(station.sendCalls, 0);
}

// --- the connection query ---

ConnectionInfo Answer(uint16_t ax, uint16_t si, const char* six, uint8_t ssid = 0x60) {
  ConnectionInfo info;
  info.ax = ax;
  info.si = si;
  // Shifted left as the node gives it. Six characters are read whatever the callsign's length, so
  // shorter ones must be padded with blanks.
  for (int i = 0; i < 6; ++i) info.address[i] = static_cast<uint8_t>(six[i] << 1);
  // The default 60h has bits 1 to 4 clear, which is SSID 0.
  info.address[6] = ssid;
  return info;
}

TEST_F(LinkTest, QueryConnectionDecodesTheNodeAnswer) {
  struct Row {
    const char* name;
    ConnectionInfo info;
    int result;
    const char* callsign;
  };
  // AX 8001h must come back as 32769, not as a negative number, and AX 0 does not keep the
  // callsign from being filled in.
  const Row rows[] = {
      {"six characters are taken whole", Answer(1, 0x1234, "PA3XYZ"), 1, "PA3XYZ"},
      {"five characters and a shifted blank", Answer(1, 0x1234, "G4ABC "), 1, "G4ABC"},
      {"the first blank ends the callsign", Answer(1, 0x1234, "AB CD "), 1, "AB"},
      {"the SSID byte is never read", Answer(1, 0x1234, "PA3XYZ", 'Q' << 1), 1, "PA3XYZ"},
      {"SI 0 gives nothing whatever AX holds", Answer(1, 0, "G4ABC "), 0, ""},
      {"SI 0 and AX 0", Answer(0, 0, "G4ABC "), 0, ""},
      {"AX 0 with SI non-zero gives 0 with the callsign filled", Answer(0, 0x1234, "G4ABC "),
       0, "G4ABC"},
      {"AX is given unchanged", Answer(0x8001, 0x0001, "K1A   "), 0x8001, "K1A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    station.ScriptQueries({row.info});
    char callsign[kCallsignMax + 1];
    // Filled with '#', so that a missing end of text or a buffer left untouched fails the
    // comparison.
    std::memset(callsign, '#', sizeof callsign);
    EXPECT_EQ(link.QueryConnection(callsign, kPort), row.result);
    EXPECT_STREQ(callsign, row.callsign);
  }
}

TEST_F(LinkTest, QueryConnectionNamesTheConnectedStationWithoutItsSsid) {
  EXPECT_EQ(station.queryCalls, 0);
  // The old text must be gone even when no station is connected, since callers may look at the
  // callsign without the result.
  char callsign[kCallsignMax + 1] = "junk";
  EXPECT_EQ(link.QueryConnection(callsign, kPort), 0);
  EXPECT_STREQ(callsign, "");
  ConnectNow("M0XYZ-9");
  EXPECT_NE(link.QueryConnection(callsign, kPort), 0);
  EXPECT_STREQ(callsign, "M0XYZ");
}

TEST_F(LinkTest, QueryStationAddsTheSsidUnlessItIsZero) {
  struct Row {
    const char* name;
    ConnectionInfo info;
    int result;
    const char* station;
  };
  // For SSID 5 the byte is 6Ah; shifted right it is 35h, and the low four bits give 5. The row
  // with 9 sets every bit around the SSID, F3h in all, to show that they are masked off.
  const Row rows[] = {
      {"SSID 0 is the callsign alone", Answer(1, 0x1234, "G4ABC ", 0x60), 1, "G4ABC"},
      {"SSID 5", Answer(1, 0x1234, "G4ABC ", 0x60 | 5 << 1), 1, "G4ABC-5"},
      {"SSID 15 after six characters", Answer(1, 0x1234, "PA3XYZ", 0xE0 | 15 << 1), 1, "PA3XYZ-15"},
      {"only bits 1 to 4 are the SSID", Answer(1, 0x1234, "K1A   ", (0xFF & ~(0x0F << 1)) | 9 << 1), 1, "K1A-9"},
      {"SI 0 gives nothing", Answer(1, 0, "G4ABC ", 0x60 | 5 << 1), 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    station.ScriptQueries({row.info});
    // Ten bytes: "PA3XYZ-15" and its zero fill them exactly.
    char call[kStationCallMax + 1];
    std::memset(call, '#', sizeof call);
    EXPECT_EQ(link.QueryStation(call, kPort), row.result);
    EXPECT_STREQ(call, row.station);
  }
  ConnectNow("M0XYZ-9");
  char call[kStationCallMax + 1];
  EXPECT_NE(link.QueryStation(call, kPort), 0);
  EXPECT_STREQ(call, "M0XYZ-9");
}

// --- the local keyboard ---

TEST_F(LinkTest, ReadLocalKeyWithNoKeyGivesZeroAndTakesNothing) {
  // Due only at 1000, so the key must neither be reported now nor lost.
  keyboard.Press({'a', 30}, 1000);
  EXPECT_EQ(link.ReadLocalKey(), 0);
  EXPECT_EQ(keyboard.Waiting(), 1u);
}

TEST_F(LinkTest, ReadLocalKeyGivesTheAsciiCodeOrMinusTheScanCode) {
  struct Row {
    const char* name;
    Key key;
    int result;
  };
  // ESC carries both codes and the ASCII one wins. E1h must stay 225: read as a signed character
  // it would be -31 and pass for a scan code.
  const Row rows[] = {
      {"Alt-X", {0, kScanAltX}, -45},
      {"ESC", {kAsciiEsc, 1}, 27},
      {"Enter", {13, 28}, 13},
      {"a letter", {'a', 30}, 'a'},
      {"a code page byte", {0xE1, 0}, 0xE1},
      {"F1", {0, 59}, -59},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    keyboard.Press(row.key, clock.Now());
    EXPECT_EQ(link.ReadLocalKey(), row.result);
    EXPECT_EQ(keyboard.Waiting(), 0u);
  }
}

TEST_F(LinkTest, ReadLocalKeyConstantsMatchTheKeys) {
  keyboard.PressAltX();
  keyboard.PressEsc();
  EXPECT_EQ(link.ReadLocalKey(), kKeyAltX);
  EXPECT_EQ(link.ReadLocalKey(), kKeyEsc);
  EXPECT_EQ(link.ReadLocalKey(), 0);
}

// --- local echo ---

TEST_F(LinkTest, EchoAddsALineFeedAfterACrOnly) {
  // The bare line feed before 'c' goes through as it is, with no CR added.
  for (char c : std::string("a\rb\nc")) link.Echo(static_cast<uint8_t>(c));
  EXPECT_EQ(screen.Written(), "a\r\nb\nc");
}

// --- the port's buffers ---

/// A node whose unit 0 has buffers of four bytes each way; every call is
/// counted, and a Send or Receive call refills the buffers from the test's
/// bytes, as a port does after its slow path.
class BufferedNode : public NodeHost {
 public:
  BufferedNode() {
    // Start and end are equal in both directions, so the buffers begin empty and the first byte
    // each way must go through the node.
    buffers.send = buffers.sendEnd = out;
    buffers.receive = buffers.receiveEnd = in;
  }
  uint16_t Presence(uint16_t) override { return kNodePresent; }
  void SetUp(uint16_t, uint8_t) override {}
  uint16_t Status(uint16_t) override {
    ++calls;
    // Both take bits are set in every reading, so a slow write costs exactly one Status and one
    // Send.
    return static_cast<uint16_t>((toReceive.empty() ? 0 : kStatusByteWaiting) | kStatusCanTake | kStatusCanTakeToo);
  }
  uint16_t Receive(uint16_t) override {
    ++calls;
    // Needs a byte in toReceive; Link reads the status first and calls this only when one waits.
    const uint8_t byte = static_cast<uint8_t>(toReceive.front());
    toReceive.erase(0, 1);
    Refill();
    return byte;
  }
  void Send(uint16_t, uint8_t byte) override {
    ++calls;
    // The buffered bytes were written before this one, so they have to reach sent first to keep
    // the order.
    Take();
    sent.push_back(static_cast<char>(byte));
    Refill();
  }
  void CommandMode(uint16_t) override {}
  ConnectionInfo QueryConnection(uint16_t) override { return {}; }
  void RequestBye(uint16_t) override {}
  PortBuffers* Buffers(uint16_t unit) override { return unit == 0 ? &buffers : nullptr; }

  /// What went through the buffers goes into sent, in order.
  void Take() {
    sent.append(reinterpret_cast<const char*>(out), static_cast<size_t>(buffers.send - out));
    buffers.send = buffers.sendEnd = out;
  }
  void Refill() {
    buffers.send = out;
    buffers.sendEnd = out + sizeof out;
    // The buffered bytes are the next ones of toReceive; the rest wait.
    const size_t count = std::min(sizeof in, toReceive.size());
    toReceive.copy(reinterpret_cast<char*>(in), count);
    toReceive.erase(0, count);
    buffers.receive = in;
    // With fewer than four bytes left the end moves in to match, so Link never reads stale bytes
    // behind them.
    buffers.receiveEnd = in + count;
  }

  PortBuffers buffers;
  uint8_t out[4] = {};
  uint8_t in[4] = {};
  std::string toReceive;
  std::string sent;
  int calls = 0;
};

class LinkBuffers : public ::testing::Test {
 protected:
  BufferedNode node;
  sim::SimClock clock;
  sim::SimKeyboard keyboard{clock};
  sim::SimScreen screen;
  Link link{node, keyboard, screen};
};

TEST_F(LinkBuffers, BytesGoThroughThePortsBuffersWhileTheyHaveRoomOrBytes) {

  const std::string text = "0123456789";
  for (const char c : text) link.PortWriteByte(kPort, static_cast<uint8_t>(c));
  // Bytes 0 and 5 went through Send, 1 to 4 were collected by the second Send, and 6 to 9 are
  // still in the buffer until this call.
  node.Take();
  EXPECT_EQ(node.sent, text);
  EXPECT_EQ(node.calls, 4) << "a status and a Send for the first byte and for each full buffer";

  node.calls = 0;
  node.toReceive = std::string("\x00\x7F\x80\xFFxyz", 7);
  std::vector<int> got;
  // Eight passes for seven bytes: the last one must find nothing waiting and leave the loop.
  for (int i = 0; i < 8; ++i) {
    if (link.PortDataReady(kPort) == 0) break;
    got.push_back(link.PortReadByte(kPort));
  }
  EXPECT_EQ(got, (std::vector<int>{0, 0x7F, 0x80, 0xFF, 'x', 'y', 'z'})) << "every byte value as 0 to 255";
  EXPECT_EQ(link.PortReadByte(kPort), -1);
  // The first byte costs two status readings and a Receive, which buffers the next four. The sixth
  // costs the same three and buffers the seventh. The last PortDataReady and the read after it add
  // one reading each: 3 + 3 + 2.
  EXPECT_EQ(node.calls, 8) << "calls only for the first and the sixth byte and at the empty port";
}

TEST_F(LinkBuffers, AnotherPortNeverUsesTheBuffersOfTheFirst) {
  link.PortWriteByte(kPort, 'a');
  // Counting starts after 'a', so port 1's buffers are in use when the other port's first byte
  // arrives.
  node.calls = 0;
  link.PortWriteByte(kPort + 1, 'b');
  link.PortWriteByte(kPort + 1, 'c');
  EXPECT_EQ(node.calls, 4) << "unit 1 has no buffers: every byte through the calls";
  // Unit 0 still has room in its buffers, but Link no longer holds them, so this byte costs a
  // Status and a Send.
  link.PortWriteByte(kPort, 'd');
  EXPECT_EQ(node.calls, 6) << "its buffers were given up for the other port, and taken anew";
  node.Take();
  EXPECT_EQ(node.sent, "abcd");
}

}  // namespace
}  // namespace korvane
