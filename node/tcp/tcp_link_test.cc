// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/tcp/tcp_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/loopback_station.h"

namespace korvane {
namespace {

// Runs a TcpLink against real loopback sockets, with a clock that moves only when a test adds to
// nowMs, so limits of minutes are crossed at once and to the exact millisecond. The fixture opens
// the link on a free port, and its helpers log a station in, congest the link and pass bytes.
// Waiting helpers are handed the link so that it is served meanwhile; ReceiveUnserved is not,
// which shows what Write or Push sent by itself. Tests that compare received text read the login
// prompt first or include it in what they expect.
struct Link {
  explicit Link(TcpLinkOptions options = {}) {
    options.port = 0;  // a free port
    // The clock callback holds this Link's address, so a Link has to stay where it was built;
    // moving one would leave the callback reading nowMs of the old object.
    link = std::make_unique<TcpLink>(options, [this] { return nowMs; });
    std::string error;
    // ASSERT_TRUE returns from its function and cannot be used in a constructor, so a failed Start
    // is reported here and the test body still runs.
    EXPECT_TRUE(link->Start(error)) << error;
    // A new link starts at Admission::kClosed and would turn every station away; tests of another
    // state set it again afterwards.
    link->SetAdmission(Admission::kOpen);
  }
  uint16_t port() const { return link->ListeningPort(); }
  /// The station that arrives next; empty when none does.
  std::string Arrival() {
    StationCall call;
    // TakeArrival is the wait condition itself, and it fills call in the round in which it returns
    // true.
    if (!ServeUntil(*link, [&] { return link->TakeArrival(call); })) return "";
    // The SSID is written even when it is 0, so a station that sends "G4ABC" is compared as
    // "G4ABC-0".
    return call.base + "-" + std::to_string(call.ssid);
  }
  std::string ReadAll() { return ReadAllFrom(*link); }
  void Write(const std::string& bytes) {
    link->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  /// The station logs in and has read the link's prompt.
  bool LoggedIn(LoopbackStation& station) {
    station.Send("G4ABC\r");
    if (Arrival() != "G4ABC-0") return false;
    // Takes the prompt off the station's socket, so that later checks see only what the test
    // itself wrote.
    station.Receive(*link, 50);
    return true;
  }
  /// The station logs in and then reads nothing, until the link congests.
  bool StationThatReadsNothing(LoopbackStation& station) {
    station.Send("G4ABC\r");
    if (Arrival() != "G4ABC-0") return false;
    // The count ends the loop at 25,600,000 bytes if the link never congests; the function then
    // returns false and the calling test fails.
    for (int i = 0; i < 100000 && link->Writable(); ++i) {
      Write(std::string(256, 's'));
      // Serving after each packet lets the kernel take what it can, so Writable turns false only
      // once the station's unread bytes back up into the link.
      link->Service();
    }
    return !link->Writable();
  }
  // Declared before link, so it outlives the link whose clock callback reads it.
  int64_t nowMs = 0;
  std::unique_ptr<TcpLink> link;
};

bool Ends(const std::string& text, const std::string& end) {
  // The size check has to come first: with a text shorter than end the subtraction would wrap
  // round and compare would throw std::out_of_range.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(TcpLink, AStationIsPromptedAndGivesItsCallsign) {
  Link l;
  LoopbackStation station(l.port());
  ASSERT_TRUE(station.connected());
  EXPECT_EQ(station.ReceiveUntil(*l.link, [](const std::string& s) { return Ends(s, TcpLink::kLoginPrompt); }),
            TcpLink::kLoginPrompt);
  // Sent in lower case and expected in upper case: the link normalises the callsign before it
  // reports the arrival.
  station.Send("g4abc-7\r");
  EXPECT_EQ(l.Arrival(), "G4ABC-7");
  EXPECT_TRUE(l.link->StationConnected());
}

// The callsign line ends at a CR, a CR LF or a lone LF, and at most one LF after a CR belongs to
// it. From "G4ABC\r\n\nW" the CR and first LF go, and the server reads "\nW"; after a line that
// ended in LF, the next LF is already data.
TEST(TcpLink, LoginLineEndsAndWhatReachesTheServer) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;  // sent one after another
    std::string data;                 // what the server then reads
  };
  const Row rows[] = {
      {"callsign and data in one piece, no prompt awaited", {"G4ABC\rW\r"}, "W\r"},
      {"CR LF in one piece", {"G4ABC\r\nW\r"}, "W\r"},
      {"the LF of CR LF in a later read", {"G4ABC\r", "\nW\r"}, "W\r"},
      {"LF alone ends the line", {"G4ABC\nW\n"}, "W\n"},
      {"a LF after a LF line end is data", {"G4ABC\n\nW"}, "\nW"},
      {"only one LF is part of the line end", {"G4ABC\r\n\nW"}, "\nW"},
      {"a CR after the line end is data", {"G4ABC\r\rW"}, "\rW"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Link l;
    LoopbackStation station(l.port());
    for (const std::string& piece : row.pieces) {
      station.Send(piece);
      // Serves the link between pieces, so that the CR is read and the station admitted before a
      // LF in the next piece arrives. The link has to remember across reads that this LF is still
      // part of the line end.
      station.Receive(*l.link, 30);
    }
    ASSERT_EQ(l.Arrival(), "G4ABC-0");
    EXPECT_EQ(l.ReadAll(), row.data);
  }
}

TEST(TcpLink, ABadCallsignGetsAShortTextAndIsClosed) {
  Link l;
  LoopbackStation station(l.port());
  // The spaces alone rule this out as a callsign, and it is also longer than six characters.
  station.Send("not a call\r\n");
  const std::string text = station.ReceiveUntil(*l.link, nullptr);
  EXPECT_EQ(text, std::string(TcpLink::kLoginPrompt) + TcpLink::kBadCallsignText);
  EXPECT_TRUE(station.ClosedByPeer(*l.link));
  EXPECT_FALSE(l.link->StationConnected());
}

TEST(TcpLink, ALoginNotCompletedInSixtySecondsIsClosed) {
  Link l;
  LoopbackStation station(l.port());
  // No line end follows, so the login stays incomplete however long the link waits; bytes that
  // arrive do not count as a callsign given.
  station.Send("G4A");
  // Connects the station in the link's eyes while the clock reads 0, which puts the deadline at
  // 60000, and takes the prompt so that only the timeout text is left to read.
  station.Receive(*l.link, 50);
  l.nowMs += 59999;
  station.Receive(*l.link, 50);
  EXPECT_EQ(l.link->Connections(), 1u) << "not yet";
  // The clock now reads exactly 60000: the limit is reached at the deadline itself, not one
  // millisecond after it.
  l.nowMs += 1;
  EXPECT_EQ(station.ReceiveUntil(*l.link, nullptr), TcpLink::kLoginTimeoutText);
  EXPECT_TRUE(station.ClosedByPeer(*l.link));
}

TEST(TcpLink, ASecondStationIsToldBusyAndClosed) {
  Link l;
  LoopbackStation first(l.port());
  first.Send("G4ABC\r");
  ASSERT_EQ(l.Arrival(), "G4ABC-0");
  l.link->SetAdmission(Admission::kBusy);
  LoopbackStation second(l.port());
  // The busy text comes without a prompt before it: when the link is already busy, a newcomer is
  // refused before it is asked for a callsign.
  EXPECT_EQ(second.ReceiveUntil(*l.link, nullptr), TcpLink::kBusyText);
  EXPECT_TRUE(second.ClosedByPeer(*l.link));
  EXPECT_TRUE(l.link->StationConnected()) << "the first is still served";
}

TEST(TcpLink, HandedOverStationsComeWithWhatFollowedTheirCallsignUpToTheirNumber) {
  TcpLinkOptions options;
  options.handOverStations = 2;
  Link l(options);
  HandedStation handed[2];
  LoopbackStation first(l.port()), second(l.port());
  first.Send("G4ABC\r\nW\r");
  second.Send("g9xyz-3\r");
  for (HandedStation& station : handed) {
    ASSERT_TRUE(ServeUntil(*l.link, [&] { return l.link->TakeHandOver(station); }));
  }
  EXPECT_FALSE(l.link->StationConnected()) << "the link serves none itself";
  // Both stations log in at about the same time and may be handed over in either order, so they
  // are sorted by callsign before the checks.
  if (handed[0].call.base != "G4ABC") std::swap(handed[0], handed[1]);
  EXPECT_EQ(handed[0].call, (StationCall{"G4ABC", 0}));
  EXPECT_EQ(handed[0].firstBytes, "W\r");
  // The LF of this station's CR LF came with the CR and was dropped before the handover, so the
  // taker has none left to expect.
  EXPECT_FALSE(handed[0].dropFirstLf);
  EXPECT_EQ(handed[1].call, (StationCall{"G9XYZ", 3}));
  EXPECT_EQ(handed[1].firstBytes, "");
  EXPECT_TRUE(handed[1].dropFirstLf) << "its CR's LF may still come";
  // Written straight to the descriptor, past the link, to show that the connection stayed open and
  // usable after it left the link.
  EXPECT_EQ(::write(handed[1].fd, "hello", 5), 5) << "the connection is the taker's";
  EXPECT_EQ(second.ReceiveUntil(*l.link, [](const std::string& s) { return Ends(s, "hello"); }),
            std::string(TcpLink::kLoginPrompt) + "hello");

  // Two served equals handOverStations, so the next connection is refused as busy; lowering the
  // count to 1 below frees one place for the fourth station. The link goes by this number and does
  // not see by itself when a taker is done.
  l.link->SetStationsServed(2);
  LoopbackStation third(l.port());
  EXPECT_EQ(third.ReceiveUntil(*l.link, nullptr), TcpLink::kBusyText);
  l.link->SetStationsServed(1);
  LoopbackStation fourth(l.port());
  fourth.Send("G4DEF\r");
  HandedStation next;
  EXPECT_TRUE(ServeUntil(*l.link, [&] { return l.link->TakeHandOver(next); }));
  // The link no longer closes these descriptors. The list copies the structs but not the
  // descriptors behind them, so each is closed once.
  for (const HandedStation& station : {handed[0], handed[1], next}) ::close(station.fd);
}

TEST(TcpLink, ConnectionsBeyondTheLimitAreClosedAtOnceSoDescriptorsStayBounded) {
  // Peers that are sent away but never close would otherwise each hold a
  // descriptor for the close timeout, as many as they care to open.
  TcpLinkOptions options;
  // Leaves room for the served station and three that are being sent away; the ten newcomers below
  // keep their ends open and so free no place themselves.
  options.maxConnections = 4;
  Link l(options);
  LoopbackStation station(l.port());
  station.Send("G4ABC\r");
  ASSERT_FALSE(l.Arrival().empty());
  l.link->SetAdmission(Admission::kBusy);
  std::vector<std::unique_ptr<LoopbackStation>> others;
  size_t most = 0;
  for (int i = 0; i < 10; ++i) {
    others.push_back(std::make_unique<LoopbackStation>(l.port()));
    // Counts after every round of service rather than once at the end, so a passing excess over
    // the limit is noticed too.
    for (int round = 0; round < 20; ++round) {
      l.link->Service();
      most = std::max(most, l.link->Connections());
      ::poll(nullptr, 0, 1);
    }
  }
  EXPECT_LE(most, options.maxConnections);
  EXPECT_TRUE(others.back()->ClosedByPeer(*l.link));
  EXPECT_TRUE(l.link->StationConnected());
}

// Connections that never give a callsign are no stations: however many
// wait, the next that gives one is served, with one station and handing
// stations over.
TEST(TcpLink, ConnectionsThatGiveNoCallsignNeverMakeAStationBusy) {
  for (const size_t handOver : {size_t{0}, size_t{4}}) {
    SCOPED_TRACE(handOver);
    TcpLinkOptions options;
    options.handOverStations = handOver;
    options.maxLoginsPerAddress = 100;  // all of them come from loopback
    Link l(options);
    std::vector<std::unique_ptr<LoopbackStation>> silent;
    // Twenty is below the default maxLogins of 64, and the limit per address is raised above, so
    // no silent connection has to give way here.
    for (int i = 0; i < 20; ++i) {
      silent.push_back(std::make_unique<LoopbackStation>(l.port()));
      EXPECT_EQ(silent.back()->ReceiveUntil(*l.link, [](const std::string& s) { return Ends(s, TcpLink::kLoginPrompt); }),
                TcpLink::kLoginPrompt);
    }
    LoopbackStation station(l.port());
    station.Send("G4ABC\r");
    if (handOver == 0) {
      EXPECT_EQ(l.Arrival(), "G4ABC-0");
    } else {
      HandedStation handed;
      ASSERT_TRUE(ServeUntil(*l.link, [&] { return l.link->TakeHandOver(handed); }));
      EXPECT_EQ(handed.call, (StationCall{"G4ABC", 0}));
      ::close(handed.fd);
    }
    EXPECT_EQ(station.Receive(*l.link, 50), TcpLink::kLoginPrompt) << "no busy text";
    // A station the link serves itself stays among its connections, 20 + 1 = 21; one handed over
    // leaves them, so 20 remain.
    EXPECT_EQ(l.link->Connections(), handOver == 0 ? 21u : 20u) << "the silent ones still wait";
  }
}

// Beyond their bounds, of all and of one address, the connection that has
// waited longest for its callsign gives way to the newcomer.
TEST(TcpLink, BeyondTheLoginBoundsTheOneThatWaitedLongestGivesWay) {
  struct Row {
    const char* name;
    size_t maxLogins, perAddress;
  };
  // In each row one bound is 3 and the other is far out of reach, so only the bound named can act.
  for (const Row& row : {Row{"of all", 3, 100}, Row{"of one address", 100, 3}}) {
    SCOPED_TRACE(row.name);
    TcpLinkOptions options;
    options.maxLogins = row.maxLogins;
    options.maxLoginsPerAddress = row.perAddress;
    Link l(options);
    std::vector<std::unique_ptr<LoopbackStation>> waiting;
    for (int i = 0; i < 5; ++i) {
      waiting.push_back(std::make_unique<LoopbackStation>(l.port()));
      // Waiting for each prompt before the next connects fixes the order of arrival. The clock
      // stands still, so all five have the same deadline and only that order tells who has waited
      // longest.
      waiting.back()->ReceiveUntil(*l.link, [](const std::string& s) { return Ends(s, TcpLink::kLoginPrompt); });
    }
    // With room for three, the fourth connection pushes out number 0 and the fifth number 1. Both
    // get the timeout text although no time has passed.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(waiting[i]->ReceiveUntil(*l.link, nullptr), TcpLink::kLoginTimeoutText) << i;
      EXPECT_TRUE(waiting[i]->ClosedByPeer(*l.link)) << i;
      // A connection sent away stays open until the station closes its end, so without this the
      // count would not fall to 3 below.
      waiting[i]->Close();
    }
    for (int i = 2; i < 5; ++i) EXPECT_EQ(waiting[i]->Receive(*l.link, 20), "") << i << " still waits";
    EXPECT_TRUE(ServeUntil(*l.link, [&] { return l.link->Connections() == 3; }));
    // Number 2 is now the oldest still waiting, and its login still works after the others were
    // pushed out.
    waiting[2]->Send("G4ABC\r");
    EXPECT_EQ(l.Arrival(), "G4ABC-0");
  }
}

TEST(TcpLink, AStationCompletingItsLoginWhileAnotherIsServedIsToldBusy) {
  Link l;
  LoopbackStation first(l.port());
  LoopbackStation second(l.port());
  // Serves the link while nobody has logged in, so both stations are accepted and prompted. The
  // second is then refused only after its callsign, which is why it reads the prompt and then the
  // busy text.
  first.Receive(*l.link, 50);
  first.Send("G4ABC\r");
  ASSERT_EQ(l.Arrival(), "G4ABC-0");
  second.Send("G9XYZ\r");
  EXPECT_EQ(second.ReceiveUntil(*l.link, nullptr), std::string(TcpLink::kLoginPrompt) + TcpLink::kBusyText);
  EXPECT_TRUE(second.ClosedByPeer(*l.link));
}

TEST(TcpLink, NobodyIsAdmittedWhileNoApplicationIsRegistered) {
  Link l;
  l.link->SetAdmission(Admission::kClosed);
  LoopbackStation station(l.port());
  station.Send("G4ABC\r");
  // Unlike a newcomer to a busy link, this station is prompted first and told of the closed link
  // only once it has given its callsign.
  EXPECT_EQ(station.ReceiveUntil(*l.link, nullptr), std::string(TcpLink::kLoginPrompt) + TcpLink::kClosedText);
  StationCall call;
  EXPECT_FALSE(l.link->TakeArrival(call));
}

TEST(TcpLink, TheStationClosingTcpIsAStationGone) {
  Link l;
  LoopbackStation station(l.port());
  station.Send("G4ABC\r");
  ASSERT_EQ(l.Arrival(), "G4ABC-0");
  station.Close();
  EXPECT_TRUE(ServeUntil(*l.link, [&] { return !l.link->StationConnected(); }));
}

TEST(TcpLink, DisconnectSendsEverythingThenCloses) {
  Link l;
  LoopbackStation station(l.port());
  station.Send("G4ABC\r");
  ASSERT_EQ(l.Arrival(), "G4ABC-0");
  station.Receive(*l.link, 50);
  // These 11 bytes are far below sendBatch and are not pushed, so they are still gathering when
  // Disconnect is called, which has to send them before it closes.
  l.Write("last words\r");
  l.link->Disconnect();
  // The station counts as gone at once, while its connection stays open in the background until
  // the bytes are out and the station has closed.
  EXPECT_FALSE(l.link->StationConnected());
  EXPECT_EQ(station.ReceiveUntil(*l.link, nullptr), "last words\r");
  EXPECT_TRUE(station.ClosedByPeer(*l.link));
  EXPECT_EQ(l.link->Connections(), 1u) << "reading on until the station's end";
  station.Close();
  EXPECT_TRUE(ServeUntil(*l.link, [&] { return l.link->Connections() == 0; }));
}

TEST(TcpLink, EveryByteValuePassesBothWays) {
  Link l;
  LoopbackStation station(l.port());
  station.Send("G4ABC\r");
  ASSERT_EQ(l.Arrival(), "G4ABC-0");
  station.Receive(*l.link, 50);
  std::string every;
  for (int round = 0; round < 4; ++round) {
    // Built byte by byte because the run holds NULs. It starts with 0, so its first byte cannot be
    // taken for the LF that may follow the callsign's CR.
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  }
  station.Send(every);
  EXPECT_EQ(l.ReadAll(), every);
  l.Write(every);
  EXPECT_EQ(station.ReceiveUntil(*l.link, [&](const std::string& s) { return s.size() >= every.size(); }), every);
}

TEST(TcpLink, PacketsWrittenBackToBackLeaveTogetherAtTheBatchOrOnPush) {
  Link l;
  LoopbackStation station(l.port());
  ASSERT_TRUE(l.LoggedIn(station));
  const std::string packet(256, 'p');
  for (int i = 0; i < 3; ++i) l.Write(packet);
  // Three packets make 768 bytes, below the batch of 8192, and the link is not served here, so
  // nothing leaves before Push.
  EXPECT_EQ(station.ReceiveUnserved(50), "") << "gathered while the server goes on";
  l.link->Push();
  EXPECT_EQ(station.ReceiveUnserved(), packet + packet + packet);
  std::string batch;
  // 8192 / 256 = 32 packets; the last one fills the batch, and that Write sends it.
  for (size_t i = 0; i < TcpLinkOptions().sendBatch / packet.size(); ++i) {
    l.Write(packet);
    batch += packet;
  }
  EXPECT_EQ(station.ReceiveUnserved(), batch) << "a full batch goes without a push";
  l.link->Push();
  EXPECT_EQ(station.ReceiveUnserved(50), "") << "nothing was left";
}

// A server sending at full speed may not wait for long: the station's
// bytes (its cancel) are taken as each batch goes, not only when it waits.
TEST(TcpLink, TheStationsBytesAreTakenAsEachBatchGoesOut) {
  Link l;
  LoopbackStation station(l.port());
  ASSERT_TRUE(l.LoggedIn(station));
  // The length is given because the second byte is a NUL, at which a plain C string would end.
  station.Send(std::string("\x18\x00", 2));
  const std::string packet(256, 'p');
  uint8_t bytes[8];
  l.Write(packet);
  EXPECT_EQ(l.link->Read(bytes, sizeof bytes), 0u) << "nothing taken while the batch gathers";
  // Starts at 1 since one packet is already waiting; 31 more make the full 8192 bytes.
  for (size_t i = 1; i < TcpLinkOptions().sendBatch / packet.size(); ++i) l.Write(packet);
  ASSERT_EQ(l.link->Read(bytes, sizeof bytes), 2u) << "taken as the batch went";
  EXPECT_EQ(bytes[0], 0x18);
  EXPECT_EQ(station.ReceiveUnserved().size(), TcpLinkOptions().sendBatch);
}

TEST(TcpLink, WithDropLfAfterCrTheLfAddedToEveryCrIsRemoved) {
  // What a node that passes every CR on as CR LF (LinBPQ) makes of the
  // station's bytes, CR LF LF for a CR LF among them.
  TcpLinkOptions options;
  options.dropLfAfterCr = true;
  Link l(options);
  LoopbackStation station(l.port());
  station.Send("G4ABC-5\r\n");
  ASSERT_FALSE(l.Arrival().empty());
  // The LF right after each CR goes and any other stays: "B\r\n\nC" becomes "B\r\nC". This piece
  // ends in a CR, so the LF that opens the next piece has to go as well.
  station.Send(std::string("A\r\nB\r\n\nC\n\r", 10));
  station.Receive(*l.link, 30);
  station.Send(std::string("\n\r\r\n\nD", 6));  // the LF of the last CR comes in the next read
  std::string got;
  uint8_t buffer[64];
  ServeUntil(*l.link, [&] {
    got.append(reinterpret_cast<char*>(buffer), l.link->Read(buffer, sizeof buffer));
    // The two pieces hold 10 + 6 = 16 bytes, and four LFs directly after a CR are dropped, which
    // leaves 12.
    return got.size() >= 12;
  });
  EXPECT_EQ(got, "A\rB\r\nC\n\r\r\r\nD");
}

TEST(TcpLink, AServerThatNeverCatchesUpHoldsNoMoreThanTheReceiveLimitOfBytesItHasRead) {
  // A long upload read in small pieces while more keeps arriving: the
  // buffer is never empty, and what has been read must not pile up.
  TcpLinkOptions options;
  options.receiveLimit = 1024;
  Link l(options);
  LoopbackStation station(l.port());
  station.Send("G4ABC\r");
  ASSERT_FALSE(l.Arrival().empty());
  std::string sent;
  // Running numbers make a lost, repeated or misplaced stretch show up in the comparison, which a
  // run of equal bytes would hide.
  for (int i = 0; sent.size() < 32768; ++i) sent += std::to_string(i) + ",";
  station.Send(sent);
  std::string got;
  size_t mostHeld = 0;
  uint8_t buffer[100];
  ServeUntil(*l.link, [&] {
    got.append(reinterpret_cast<char*>(buffer), l.link->Read(buffer, sizeof buffer));
    mostHeld = std::max(mostHeld, l.link->ReceiveHeld());
    return got.size() >= sent.size();
  });
  EXPECT_EQ(got, sent);
  // The bound is 2 * 1024 + 4096 = 6144 bytes. ReceiveHeld includes bytes already read, so if
  // those piled up the figure would climb towards the 32768 sent.
  EXPECT_LE(mostHeld, 2 * options.receiveLimit + 4096);
}

TEST(TcpLink, AStationThatReadsNothingCongestsTheLinkAndLosesNothing) {
  Link l;
  LoopbackStation station(l.port(), 4096);
  station.Send("G4ABC\r");
  ASSERT_EQ(l.Arrival(), "G4ABC-0");
  station.Receive(*l.link, 50);
  std::string written;
  const std::string packet(256, 'p');
  for (int i = 0; i < 100000 && l.link->Writable(); ++i) {
    std::string numbered = packet;
    // Writes the packet's number over its first characters and keeps its length at 256, so a
    // dropped or doubled packet shows in the comparison.
    numbered.replace(0, std::to_string(i).size(), std::to_string(i));
    l.Write(numbered);
    written += numbered;
    l.link->Service();
  }
  ASSERT_FALSE(l.link->Writable()) << "the kernel's buffers never filled";
  EXPECT_EQ(station.ReceiveUntil(*l.link, [&](const std::string& s) { return s.size() >= written.size(); }),
            written);
  // Congestion ends once the station has read everything; a server that was told to wait can go
  // on.
  EXPECT_TRUE(ServeUntil(*l.link, [&] { return l.link->Writable(); }));
}

TEST(TcpLink, AStationThatTakesNothingForFiveMinutesIsLost) {
  Link l;
  LoopbackStation station(l.port(), 4096);
  ASSERT_TRUE(l.StationThatReadsNothing(station));
  // The clock stood at 0 while the link filled up, so this is one millisecond short of the 300000
  // limit.
  l.nowMs += 299999;
  l.link->Service();
  EXPECT_TRUE(l.link->StationConnected());
  l.nowMs += 1;
  l.link->Service();
  EXPECT_FALSE(l.link->StationConnected());
  // Losing the station also ends the congestion: bytes left over for it must not hold up the next
  // one.
  EXPECT_TRUE(l.link->Writable());
}

TEST(TcpLink, AConnectionSentAwayIsClosedAtTheLatestAfterTheCloseTimeout) {
  Link l;
  l.link->SetAdmission(Admission::kBusy);
  LoopbackStation station(l.port());
  EXPECT_EQ(station.ReceiveUntil(*l.link, nullptr), TcpLink::kBusyText);
  // The station has its text but has not closed its end, so the connection is still held; only the
  // close timeout ends it.
  EXPECT_EQ(l.link->Connections(), 1u);
  l.nowMs += TcpLinkOptions().closeTimeoutMs;
  EXPECT_TRUE(ServeUntil(*l.link, [&] { return l.link->Connections() == 0; }));
}

TEST(TcpLink, FinishSendsWhatIsLeftAndClosesWithoutAwaitingTheStation) {
  Link l;
  LoopbackStation station(l.port());
  LoopbackStation waiting(l.port());
  station.Send("G4ABC\r");
  ASSERT_EQ(l.Arrival(), "G4ABC-0");
  station.Receive(*l.link, 50);
  // Takes the prompt, so that the text read after Finish is the closing text alone.
  waiting.Receive(*l.link, 50);
  l.Write("73\r");
  l.link->Finish(2000);
  // All connections are gone when Finish returns, before either station has read its last bytes;
  // the kernel still delivers those.
  EXPECT_EQ(l.link->Connections(), 0u);
  EXPECT_EQ(station.ReceiveUntil(*l.link, nullptr), "73\r");
  EXPECT_TRUE(station.ClosedByPeer(*l.link));
  EXPECT_EQ(waiting.ReceiveUntil(*l.link, nullptr), TcpLink::kClosedText) << "a login in progress is told";
}

TEST(TcpLink, FinishGivesUpOnAStationThatTakesNothingInsteadOfWaitingOutItsTime) {
  Link l;
  LoopbackStation station(l.port(), 4096);
  ASSERT_TRUE(l.StationThatReadsNothing(station));
  constexpr int kTimeoutMs = 60000;
  // Measures real time, since the fixture's clock does not move by itself and would show no wait
  // at all.
  const int64_t started = MonotonicMs();
  l.link->Finish(kTimeoutMs);
  EXPECT_LT(MonotonicMs() - started, kTimeoutMs / 2);
  EXPECT_EQ(l.link->Connections(), 0u);
}

TEST(TcpLink, StartFailsWithTheReasonWhenThePortIsTaken) {
  Link first;
  TcpLinkOptions options;
  options.port = first.port();
  // Made directly because the fixture would replace the port with 0 and expect Start to succeed.
  TcpLink second(options);
  std::string error;
  EXPECT_FALSE(second.Start(error));
  EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": Address already in use");
}


// Records what the link tells its gate; serves every station.
class RecordingGate : public StationGate {
 public:
  // Serves every callsign, so the refusals recorded are those the link decides itself.
  Verdict Admit(const StationCall&, const std::string&) override { return Verdict::kServe; }
  void Refused(Refusal reason, std::string_view, std::string_view origin, std::string_view detail) override {
    // Cuts the origin at its first colon, since the remote port differs from one connection to the
    // next and could not be compared.
    refusals.push_back(std::string(RefusalName(reason)) + " " + std::string(origin.substr(0, origin.find(':'))) +
                       ": " + std::string(detail));
  }
  std::vector<std::string> refusals;
};

TEST(TcpLinkAddressRules, AnAddressOutsideAllowFromIsClosedWithoutAByteAndLoggedOnceAMinute) {
  TcpLinkOptions options;
  std::string why;
  // A /32 range holds a single address, so even another loopback address is outside it.
  ASSERT_TRUE(options.addressRules.allowFrom.Parse("127.0.0.1/32", why)) << why;
  Link l(options);
  RecordingGate gate;
  l.link->SetGate(&gate);
  for (int i = 0; i < 2; ++i) {
    LoopbackStation outsider(l.port(), 0, "127.0.0.2");
    ASSERT_TRUE(outsider.connected());
    EXPECT_EQ(outsider.ReceiveUntil(*l.link, nullptr, 300), "");
    EXPECT_TRUE(outsider.ClosedByPeer(*l.link));
  }
  // Two connections were refused but the clock did not move between them, so only the first is
  // logged; the second is still closed.
  EXPECT_EQ(gate.refusals, (std::vector<std::string>{"address-refused 127.0.0.2: not in allow-from"}));
  l.nowMs += 60000;
  LoopbackStation later(l.port(), 0, "127.0.0.2");
  EXPECT_TRUE(later.ClosedByPeer(*l.link));
  EXPECT_EQ(gate.refusals.size(), 2u) << "a minute on, the next refusal is logged again";

  LoopbackStation insider(l.port(), 0, "127.0.0.1");
  EXPECT_EQ(insider.ReceiveUntil(*l.link, [](const std::string& s) { return Ends(s, TcpLink::kLoginPrompt); }),
            TcpLink::kLoginPrompt);
  EXPECT_TRUE(l.LoggedIn(insider));
}

TEST(TcpLinkAddressRules, ConnectionsPastTheConnectLimitAreClosedWithoutAByteUntilTheMinuteIsOver) {
  TcpLinkOptions options;
  // The first two connections use up the minute's allowance; the two in the loop are closed
  // unprompted, and the pair leaves one log entry.
  options.addressRules.connectLimit = 2;
  Link l(options);
  RecordingGate gate;
  l.link->SetGate(&gate);
  LoopbackStation first(l.port()), second(l.port());
  EXPECT_EQ(first.ReceiveUntil(*l.link, [](const std::string& s) { return Ends(s, TcpLink::kLoginPrompt); }),
            TcpLink::kLoginPrompt);
  EXPECT_EQ(second.ReceiveUntil(*l.link, [](const std::string& s) { return Ends(s, TcpLink::kLoginPrompt); }),
            TcpLink::kLoginPrompt);
  for (int i = 0; i < 2; ++i) {
    LoopbackStation third(l.port());
    EXPECT_EQ(third.ReceiveUntil(*l.link, nullptr, 300), "");
    EXPECT_TRUE(third.ClosedByPeer(*l.link));
  }
  EXPECT_EQ(gate.refusals,
            (std::vector<std::string>{"too-many-connections 127.0.0.1: more than 2 a minute (connect-limit)"}));
  // A full minute after the counted connections the allowance is open again, and the next station
  // gets its prompt.
  l.nowMs += 60000;
  LoopbackStation next(l.port());
  EXPECT_EQ(next.ReceiveUntil(*l.link, [](const std::string& s) { return Ends(s, TcpLink::kLoginPrompt); }),
            TcpLink::kLoginPrompt);
}

}  // namespace
}  // namespace korvane
