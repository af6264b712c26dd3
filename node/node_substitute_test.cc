// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/node_substitute.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_station_link.h"
#include "tests/support/loopback_station.h"
#include "node/open_link.h"
#include "node/tcp/tcp_link.h"

namespace korvane {
namespace {

// Drives NodeSubstitute through its host calls and watches what reaches the link. Node wires it to
// a FakeStationLink and an IdleWaiter, whose counters tell a look, which serves the link without
// blocking, from a wait. Other tests use real TcpLinks on loopback or a node.cfg on disk.
// Presence() has to come first in each of them, since it builds and starts the link; until then
// unit 0 behaves like a unit without a port.
constexpr uint16_t kTakeBits = kStatusCanTake | kStatusCanTakeToo;

// Members are destroyed in reverse order, so node goes first, while the waiter, stop request and
// report text it refers to still exist.
struct Node {
  Node() {
    // std::function needs a copyable callable, and a lambda that owns a unique_ptr is not one, so
    // the fake sits in a shared holder. The factory moves it out on the first call; a second call
    // would return null.
    auto owned = std::make_shared<std::unique_ptr<FakeStationLink>>(std::make_unique<FakeStationLink>());
    // Moving the unique_ptr does not move the fake, so this pointer stays good once the node owns
    // it. A failed start destroys the fake, and link must not be used after that.
    link = owned->get();
    node = std::make_unique<NodeSubstitute>(
        [owned](std::string&) { return std::unique_ptr<StationLink>(std::move(*owned)); },
        &waiter, &stop, [this](const std::string& reason) { reports += reason + "\n"; });
    // With a waiter given, the node's looks go through it, so the node must be registered as a
    // source for them to reach the link.
    waiter.AddSource(*node);
  }
  // Each command in text must end with its own CR; several may follow each other in one call.
  void Command(const std::string& text) {
    node->CommandMode(0);
    for (const char c : text) node->Send(0, static_cast<uint8_t>(c));
  }
  /// Starts the node registered and accepting, with a station arrived; true
  /// when the node reports it.
  bool StationServed(const std::string& call) {
    if (node->Presence(0) != kNodePresent) return false;
    // Registration and CONOK come before the arrival, so that the node is already accepting when
    // the station calls.
    Command("APPL $01\rCONOK ON\r");
    link->Arrive(call);
    return node->QueryConnection(0).si != 0;
  }
  IdleWaiter waiter;
  StopRequest stop;
  FakeStationLink* link = nullptr;
  std::string reports;
  std::unique_ptr<NodeSubstitute> node;
};

TEST(NodeSubstitute, PresenceStartsTheLinkOnce) {
  Node n;
  EXPECT_EQ(n.node->Presence(0), kNodePresent);
  // The second call is answered from the port already made. Had it asked the factory again, it
  // would have got null and reported a failure.
  EXPECT_EQ(n.node->Presence(0), kNodePresent);
  EXPECT_EQ(n.reports, "");
}

TEST(NodeSubstitute, PresenceFailsWithTheLinksReason) {
  Node n;
  // The reason must be set before Presence(), which is where the link is started. The newline
  // expected below comes from the fixture's report function, not from the node.
  n.link->startError = "cannot listen on 127.0.0.1:1: Permission denied";
  EXPECT_NE(n.node->Presence(0), kNodePresent);
  EXPECT_EQ(n.reports, "cannot listen on 127.0.0.1:1: Permission denied\n");
  EXPECT_EQ(n.node->QueryConnection(0).si, 0);
  EXPECT_EQ(n.node->Status(0), kTakeBits) << "every call stays harmless";
}

TEST(NodeSubstitute, PresenceFailsWhenTheListeningPortIsTaken) {
  TcpLinkOptions options;
  // Port 0 lets the system choose a free port. The holder keeps it open while the node, configured
  // with the number it reports, tries to listen on the same one.
  options.port = 0;
  TcpLink holder(options);
  std::string error;
  ASSERT_TRUE(holder.Start(error));
  NodeConfig config;
  config.listenPort = holder.ListeningPort();
  std::string reports;
  NodeSubstitute node([&](std::string& why) { return MakeStationLink(config, MonotonicMs, why); }, nullptr,
                      nullptr, [&](const std::string& reason) { reports += reason; });
  EXPECT_NE(node.Presence(0), kNodePresent);
  EXPECT_EQ(reports, "cannot listen on 127.0.0.1:" + std::to_string(config.listenPort) + ": Address already in use");
}

TEST(NodeSubstitute, PresenceFailsOnAMalformedNodeCfgNamingTheLine) {
  char dir[] = "/tmp/korvane-node-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  // OpenStationLink appends "node.cfg" directly, so the directory must end in a slash.
  const std::string programDirectory = std::string(dir) + "/";
  FILE* file = std::fopen((programDirectory + "node.cfg").c_str(), "w");
  std::fputs("link = tcp\nlisten 127.0.0.1:63000\n", file);
  std::fclose(file);
  std::string reports;
  NodeSubstitute node([&](std::string& why) { return OpenStationLink(programDirectory, MonotonicMs, why); },
                      nullptr, nullptr, [&](const std::string& reason) { reports += reason; });
  EXPECT_NE(node.Presence(0), kNodePresent);
  EXPECT_EQ(reports, programDirectory + "node.cfg line 2: expected key = value, got 'listen 127.0.0.1:63000'");
  std::remove((programDirectory + "node.cfg").c_str());
  ::rmdir(dir);
}

TEST(NodeSubstitute, OtherUnitsTakeEveryByteAndNeverReportAStation) {
  Node n;
  // Presence() ignores its unit: asking with 0xFFFF still starts the port that unit 0 uses.
  ASSERT_EQ(n.node->Presence(0xFFFF), kNodePresent);
  n.Command("APPL $01\rCONOK ON\r");
  n.link->Arrive("G4ABC");
  for (const uint16_t unit : {uint16_t{1}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(n.node->Status(unit), kTakeBits);
    n.node->Send(unit, 'x');
    n.node->CommandMode(unit);
    EXPECT_EQ(n.node->QueryConnection(unit).si, 0);
  }
  EXPECT_NE(n.node->QueryConnection(0).si, 0) << "unit 0 is the host port";
}

TEST(NodeSubstitute, LooksNeverBlockAndServeTheLinkOnlyNowAndThen) {
  Node n;
  ASSERT_EQ(n.node->Presence(0), kNodePresent);
  n.node->QueryConnection(0);
  // The loop makes 4095 readings, one short of kStatusReadsPerLook. Reading 4096 below is the one
  // that looks at the link, and it does so without a wait.
  for (int i = 1; i < NodeSubstitute::kStatusReadsPerLook; ++i) n.node->Status(0);
  EXPECT_EQ(n.waiter.waits, 0u) << "no look blocks";
  EXPECT_EQ(n.link->services, 0) << "nor costs a system call";
  n.node->Status(0);
  EXPECT_EQ(n.link->services, 1);
  EXPECT_EQ(n.waiter.waits, 0u);
}

TEST(NodeSubstitute, ThePortThatCannotTakeIsServedThenWaitedOnEvenWhileAStationByteWaits) {
  // The program waits for the port to take its byte by polling the status;
  // a byte from the station waiting meanwhile must not keep the congested
  // link unserved, nor the process from its wait.
  Node n;
  ASSERT_TRUE(n.StationServed("G4ABC"));
  n.link->Deliver("x");
  n.link->writable = false;
  // A full packet that the link will not accept leaves the port without room, which clears both
  // take bits.
  for (size_t i = 0; i < n.link->packetLength; ++i) n.node->Send(0, 'y');
  const int servicesBefore = n.link->services;
  uint16_t bits = n.node->Status(0);
  EXPECT_EQ(bits & kTakeBits, 0);
  EXPECT_NE(bits & kStatusByteWaiting, 0);
  EXPECT_EQ(n.link->services, servicesBefore + 1) << "the first reading serves the link";
  EXPECT_EQ(n.waiter.waits, 0u);
  // The first stuck reading left the count at 1, so this one goes to WaitForRoom(). The wait
  // serves the link as well, hence the second service.
  bits = n.node->Status(0);
  EXPECT_EQ(n.waiter.waits, 1u) << "the next one waits on it";
  EXPECT_EQ(n.link->services, servicesBefore + 2);
  n.link->writable = true;
  bits = n.node->Status(0);
  EXPECT_EQ(bits & kTakeBits, kTakeBits);
  EXPECT_EQ(n.node->Receive(0), 'x');
}

TEST(NodeSubstitute, ReadingsStillStuckAfterAWaitWaitAgainWithoutALookBetween) {
  Node n;
  ASSERT_TRUE(n.StationServed("G4ABC"));
  n.link->writable = false;
  for (size_t i = 0; i < n.link->packetLength; ++i) n.node->Send(0, 'y');
  const int servicesBefore = n.link->services;
  n.node->Status(0);  // the look
  // Each wait sets the stuck count back to 1, so the next reading waits again instead of looking.
  // With the look before the loop, the services come to 2, 3 and 4 above the starting count.
  for (uint64_t wait = 1; wait <= 3; ++wait) {
    SCOPED_TRACE(wait);
    EXPECT_EQ(n.node->Status(0) & kTakeBits, 0);
    EXPECT_EQ(n.waiter.waits, wait);
    EXPECT_EQ(n.link->services, servicesBefore + 1 + static_cast<int>(wait)) << "one service a wait, no look";
  }
  // Receive() clears the stuck count even when no byte is waiting. The next reading is then a
  // look: the fifth service, with the waits still at 3.
  n.node->Receive(0);  // the program did something else: the next stuck reading looks first
  n.node->Status(0);
  EXPECT_EQ(n.waiter.waits, 3u);
  EXPECT_EQ(n.link->services, servicesBefore + 5);
}

TEST(NodeSubstitute, HeldBytesLeaveBeforeTheProcessBlocks) {
  Node n;
  ASSERT_TRUE(n.StationServed("G4ABC"));
  n.node->Send(0, 'O');
  n.node->Send(0, 'K');
  // The bytes are still held in the port; BeforeWait() flushes them, as a process that slept first
  // would leave the station waiting for them.
  EXPECT_EQ(n.link->Sent(), "");
  n.node->BeforeWait();
  EXPECT_EQ(n.link->Sent(), "OK");
}

TEST(NodeSubstitute, AStopEndsTheSessionThroughItsOwnDisconnect) {
  Node n;
  ASSERT_TRUE(n.StationServed("G4ABC"));
  EXPECT_TRUE(n.node->SessionActive());
  // The request alone changes nothing in the node; the next call for any unit takes it. The
  // session then stays active until the server sends its D, which is what disconnects the station.
  n.stop.Request();
  EXPECT_EQ(n.node->QueryConnection(0).si, 0) << "the station counts as gone";
  EXPECT_TRUE(n.node->SessionActive());
  n.Command("D\r");
  EXPECT_FALSE(n.node->SessionActive());
  EXPECT_EQ(n.link->disconnects, 1);
  EXPECT_EQ(n.link->admission, Admission::kClosed);
}

TEST(NodeSubstitute, AWholeStationOverTcpFromLoginToDisconnect) {
  TcpLinkOptions options;
  options.port = 0;
  TcpLink* tcp = nullptr;
  // Without a waiter nothing serves the link in the background: ServeUntil and node.Service() have
  // to drive it. tcp is null until Presence() runs the factory, and the node owns the link
  // afterwards.
  NodeSubstitute node(
      [&](std::string&) {
        auto link = std::make_unique<TcpLink>(options);
        tcp = link.get();
        return std::unique_ptr<StationLink>(std::move(link));
      },
      nullptr, nullptr);
  ASSERT_EQ(node.Presence(0), kNodePresent);
  auto command = [&](const std::string& text) {
    node.CommandMode(0);
    for (const char c : text) node.Send(0, static_cast<uint8_t>(c));
  };
  command("ECHO OFF\rAPPL $01\rMONITOR OFF\rCONOK ON\r");
  LoopbackStation station(tcp->ListeningPort());
  station.Send("g4abc-7\r\n");
  ConnectionInfo info;
  ASSERT_TRUE(ServeUntil(*tcp, [&] {
    info = node.QueryConnection(0);
    return info.si != 0;
  }));
  // The address has the AX.25 form, each character shifted left by one bit, and the callsign sent
  // in lower case arrives in capitals. The seventh byte holds the SSID: 0x60 | 7 << 1 is 0x6E, as
  // the shift binds before the OR.
  EXPECT_EQ(info.address[0], 'G' << 1);
  EXPECT_EQ(info.address[6], 0x60 | 7 << 1);
  EXPECT_EQ(station.Receive(*tcp), TcpLink::kLoginPrompt);

  command("TRANS\r");
  station.Send("W\r");
  std::string line;
  ASSERT_TRUE(ServeUntil(*tcp, [&] {
    // ServeUntil knows only the link; node.Service() also updates the port, which brings received
    // bytes to Status() and Receive().
    node.Service();
    while ((node.Status(0) & kStatusByteWaiting) != 0) line.push_back(static_cast<char>(node.Receive(0)));
    return line.size() >= 2;
  }));
  EXPECT_EQ(line, "W\r") << "the LF of the callsign line never reaches the server";

  for (const char c : std::string("\rHello\r")) node.Send(0, static_cast<uint8_t>(c));
  node.BeforeWait();
  // TCP may deliver the text in pieces, so reading goes on until all 7 bytes are there.
  EXPECT_EQ(station.ReceiveUntil(*tcp, [](const std::string& s) { return s.size() >= 7; }), "\rHello\r");

  command("D\r");
  EXPECT_EQ(node.QueryConnection(0).si, 0);
  EXPECT_TRUE(station.ClosedByPeer(*tcp));
}

TEST(NodeSubstitute, FinishLetsTheLinkEnd) {
  Node n;
  ASSERT_EQ(n.node->Presence(0), kNodePresent);
  n.node->Finish(100);
  EXPECT_EQ(n.link->finishes, 1);
}

}  // namespace
}  // namespace korvane
