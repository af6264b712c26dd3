// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/tnc_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_station_link.h"

namespace korvane {
namespace {

// Drives a TncPort through the calls a server makes, against a FakeStationLink that records what
// reaches the link and whose writable flag plays congestion. Each test builds its own Port,
// normally registers an application and lets a station arrive, then compares status bits, drained
// bytes, packets and the admission state. The expected packets and buffer sizes rest on a link
// packet length of 8. A station becomes a reported session only through QueryConnection, and
// several tests differ only in whether that call came before the loss or the stop.
constexpr uint16_t kTakeBits = kStatusCanTake | kStatusCanTakeToo;

struct Port {
  Port() : port(link) {}
  // The text needs its own CR to run. Entering command mode discards an unfinished command line
  // but keeps held data bytes, and anything after a TRANS in the same text would go out as data.
  void Command(const std::string& text) {
    port.CommandMode();
    for (const char c : text) port.Send(static_cast<uint8_t>(c));
  }
  // Reads the status before each byte, as a sender must; that reading may itself hand off a full
  // packet. A failed ASSERT leaves only this helper, so the rest of the bytes stay unsent while
  // the calling test runs on.
  void SendData(const std::string& bytes) {
    for (const char c : bytes) {
      ASSERT_EQ(port.Status() & kTakeBits, kTakeBits);
      port.Send(static_cast<uint8_t>(c));
    }
  }
  /// Drains what the server would drain after a text: answers and bytes.
  std::string Drain() {
    // In command mode this yields answers only; in data mode the answers come first, then the
    // station's bytes. The empty look that ends the loop makes the port skip the link for its next
    // 63 looks, unless an Update or a hand-off comes between.
    std::string out;
    while ((port.Status() & kStatusByteWaiting) != 0) out.push_back(static_cast<char>(port.Receive()));
    return out;
  }
  /// A reported station whose bytes the port has read in.
  void ReportedStationSent(const std::string& bytes) {
    Connect();
    // Marks the session as reported, so a later loss or stop keeps the port held instead of
    // releasing it and clearing the bytes read below.
    port.QueryConnection();
    link.Deliver(bytes);
    // The look is made for its side effect: it moves the bytes from the link into the port's own
    // buffer, so they outlast a drop of the link.
    port.InputWaiting();
  }
  void Register() { Command("ECHO OFF\rAPPL $01\rMONITOR OFF\rCONOK ON\r"); }
  // Leaves the station attached but not yet reported. Registration has to come first, because
  // admission opens only with a mask other than 0 and CONOK ON.
  void Connect(const std::string& call = "G4ABC") {
    Register();
    link.Arrive(call);
    port.Update();
  }
  // Must stay declared before the port: members are built in this order, and the TncPort
  // constructor already asks the link for its packet length and sets its admission.
  FakeStationLink link;
  TncPort port;
};

TEST(TncPort, CommandsSetTheTncsModes) {
  Port p;
  p.Command("ECHO ON\rMONITOR ON\rCONOK ON\rAPPL $0A\r");
  EXPECT_TRUE(p.port.Echo());
  EXPECT_TRUE(p.port.Monitor());
  EXPECT_TRUE(p.port.ConOk());
  EXPECT_EQ(p.port.ApplMask(), 0x0Au);
  p.Command("echo off\r  monitor   off \rconok off\rappl $00\r");
  EXPECT_FALSE(p.port.Echo());
  EXPECT_FALSE(p.port.Monitor());
  EXPECT_FALSE(p.port.ConOk());
  EXPECT_EQ(p.port.ApplMask(), 0u);
  // The echo is pushed byte by byte before the line runs. The CR of ECHO ON therefore arrives
  // while echo is still off, and the CR of echo off while it is still on. The echo also keeps the
  // typed lower case.
  EXPECT_EQ(p.Drain(), "MONITOR ON\rCONOK ON\rAPPL $0A\recho off\r") << "echoed while ECHO was on";
}

TEST(TncPort, CommandTextAndItsAnswers) {
  struct Row {
    const char* name;
    std::string text;
    std::string answer;
  };
  // A new port has echo off, so what is drained is the answer alone. The overlong line keeps 128
  // of its 200 characters and is marked too long by the next one; the CR then gives a single ?EH.
  const Row rows[] = {
      {"an unknown command", "FOO\r", "?EH\r"},
      {"a bad switch value", "ECHO MAYBE\r", "?EH\r"},
      {"a bad application mask", "APPL $XY\r", "?EH\r"},
      {"APPL without its dollar", "APPL 01\r", ""},
      {"TRANS with an argument", "TRANS NOW\r", "?EH\r"},
      {"a switch asked for its value", "CONOK\r", "CONOK OFF\r"},
      {"an empty line", "\r", ""},
      {"a LF is no part of a command", "ECHO OFF\r\n", ""},
      {"an overlong line", std::string(200, 'A') + "\r", "?EH\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Port p;
    p.Command(row.text);
    EXPECT_EQ(p.Drain(), row.answer);
  }
}

TEST(TncPort, EchoOnSendsTheCommandTextBack) {
  Port p;
  p.Command("ECHO ON\rCONOK ON\r");
  // This is the echo, not an answer: setting a switch is silent, and only a bare CONOK reports its
  // value.
  EXPECT_EQ(p.Drain(), "CONOK ON\r");
}

TEST(TncPort, ApplicationsAreAnnouncedToTheLinkAsTheyChange) {
  Port p;
  p.Register();
  EXPECT_EQ(p.link.applMask, 1u);
  EXPECT_TRUE(p.link.conok);
  // Registering already announces twice, once for the mask and once for CONOK, so the check is
  // against this count and not against zero.
  const int changes = p.link.applicationChanges;
  p.Command("CONOK ON\r");
  EXPECT_EQ(p.link.applicationChanges, changes) << "nothing changed, nothing announced";
  p.Command("APPL $00\rCONOK OFF\r");
  EXPECT_EQ(p.link.applMask, 0u);
  EXPECT_FALSE(p.link.conok);
}

TEST(TncPort, StationsAreAdmittedOnlyWhileRegisteredWithConokOn) {
  Port p;
  EXPECT_EQ(p.link.admission, Admission::kClosed);
  p.Command("APPL $01\r");
  EXPECT_EQ(p.link.admission, Admission::kClosed) << "CONOK is still off";
  p.Command("CONOK ON\r");
  EXPECT_EQ(p.link.admission, Admission::kOpen);
  p.Command("APPL $00\r");
  EXPECT_EQ(p.link.admission, Admission::kClosed);
}

TEST(TncPort, ANewStationPutsThePortInDataModeAndIsReportedWithItsAddress) {
  Port p;
  p.Register();
  EXPECT_EQ(p.port.QueryConnection().si, 0);
  // No Update is needed here, since QueryConnection runs one and takes the arrival itself.
  p.link.Arrive("G4ABC", 7);
  const ConnectionInfo info = p.port.QueryConnection();
  EXPECT_NE(info.ax, 0);
  EXPECT_NE(info.si, 0);
  // The AX.25 form of an address: six characters, blank padded, each shifted left one bit, then
  // the SSID byte. For SSID 7 that is 0x60 | 0x0E = 0x6E.
  const uint8_t expected[7] = {'G' << 1, '4' << 1, 'A' << 1, 'B' << 1, 'C' << 1, ' ' << 1, 0x60 | 7 << 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(info.address[i], expected[i]) << i;
  EXPECT_FALSE(p.port.InCommandMode());
  EXPECT_TRUE(p.port.SessionActive());
  EXPECT_EQ(p.link.admission, Admission::kBusy);
}

TEST(TncPort, StationBytesWaitWhileThePortTakesCommands) {
  Port p;
  p.Connect();
  p.link.Deliver("W\r");
  p.port.CommandMode();
  EXPECT_EQ(p.port.Status() & kStatusByteWaiting, 0);
  for (const char c : std::string("TRANS\r")) p.port.Send(static_cast<uint8_t>(c));
  EXPECT_FALSE(p.port.InCommandMode());
  EXPECT_EQ(p.Drain(), "W\r");
}

TEST(TncPort, DataModeIsEightBitCleanBothWays) {
  Port p;
  p.Connect();
  std::string every;
  // The values include CR and LF, which mean something only to the command parser.
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  p.link.Deliver(every);
  EXPECT_EQ(p.Drain(), every);
  p.SendData(every);
  p.port.Flush();
  EXPECT_EQ(p.link.Sent(), every);
}

TEST(TncPort, SentBytesLeaveInFullPacketsOrWhenTheProgramWaits) {
  Port p;
  p.Connect();
  // The eighth byte fills the packet and hands it off at once; 8 and 9 stay held.
  p.SendData("0123456789");
  ASSERT_EQ(p.link.packets.size(), 1u);
  EXPECT_EQ(p.link.packets[0], "01234567");
  p.port.Status();
  p.port.Status();
  EXPECT_EQ(p.link.packets.size(), 1u) << "status readings alone send nothing";
  p.port.Flush();
  ASSERT_EQ(p.link.packets.size(), 2u);
  EXPECT_EQ(p.link.packets[1], "89");
}

TEST(TncPort, ACongestedLinkClearsTheTakeBitsAndNothingIsDropped) {
  Port p;
  p.Connect();
  p.link.writable = false;
  p.SendData("01234567");
  EXPECT_EQ(p.port.Status() & kTakeBits, 0) << "a full packet waits for the link";
  EXPECT_TRUE(p.link.packets.empty());
  p.link.writable = true;
  // The status reading retries the hand-off, so this line is what sends the waiting packet.
  EXPECT_EQ(p.port.Status() & kTakeBits, kTakeBits);
  p.SendData("89");
  p.port.Flush();
  EXPECT_EQ(p.link.Sent(), "0123456789");
}

TEST(TncPort, DisconnectSendsWhatIsHeldThenEndsTheStation) {
  Port p;
  p.Connect();
  p.SendData("bye");
  p.Command("D\r");
  EXPECT_EQ(p.link.disconnects, 1);
  EXPECT_EQ(p.link.sentAtDisconnect, "bye");
  EXPECT_EQ(p.port.QueryConnection().si, 0);
  EXPECT_FALSE(p.port.SessionActive());
  // D clears the station but not the mask or CONOK, so the port is open again without a new
  // registration.
  EXPECT_EQ(p.link.admission, Admission::kOpen);
}

TEST(TncPort, ALostStationIsNoLongerReportedButHoldsThePortUntilD) {
  Port p;
  p.Connect();
  ASSERT_NE(p.port.QueryConnection().si, 0);
  p.link.Drop();
  EXPECT_EQ(p.port.QueryConnection().si, 0);
  EXPECT_EQ(p.port.Status() & kTakeBits, kTakeBits) << "bytes to a lost station go nowhere";
  EXPECT_EQ(p.link.admission, Admission::kBusy) << "its session has not ended yet";
  // Update attaches whatever arrival the link hands over without checking admission, so keeping
  // this station out depends on the link honouring kBusy.
  p.link.Arrive("G9XYZ");
  p.port.Update();
  EXPECT_EQ(p.port.QueryConnection().si, 0) << "a new station never lands in the old session";
  p.Command("D\r");
  EXPECT_EQ(p.link.admission, Admission::kOpen);
}

// With no report there is no session to send D, so Update has to release the port itself.
TEST(TncPort, AStationLostBeforeItWasReportedFreesThePort) {
  Port p;
  p.Connect();
  p.link.Drop();
  p.port.Update();
  EXPECT_EQ(p.link.admission, Admission::kOpen);
}

TEST(TncPort, StopMakesTheStationGoneAndNeverWaitsOnTheLink) {
  Port p;
  p.Connect();
  ASSERT_NE(p.port.QueryConnection().si, 0);
  p.link.Deliver("more");
  p.port.Stop();
  EXPECT_EQ(p.port.QueryConnection().si, 0);
  EXPECT_EQ(p.port.Status() & kStatusByteWaiting, 0) << "no more station bytes";
  EXPECT_TRUE(p.port.SessionActive()) << "until the session's D";
  EXPECT_EQ(p.link.admission, Admission::kClosed);
  p.link.writable = false;
  // All 20 bytes are simply held, well below the limit of 8 + 512 = 520 at which a stopped port
  // starts dropping.
  for (int i = 0; i < 20; ++i) p.SendData("x");  // never stuck
  p.Command("D\r");
  EXPECT_FALSE(p.port.SessionActive());
  EXPECT_EQ(p.link.disconnects, 1);
}

// Eight bytes are held before the stop and 528 follow. The first 512 bring the total to 520; the
// status reading before the next one drops everything held and abandons the station, and the
// remaining 16 are discarded.
TEST(TncPort, AStopThatDropsHeldBytesSendsNothingMoreSoNoPacketArrivesWithoutItsHead) {
  Port p;
  p.Connect();
  ASSERT_NE(p.port.QueryConnection().si, 0);
  p.link.writable = false;
  p.SendData("STX 0 da");  // a whole packet's worth, held: the link is congested
  p.port.Stop();
  // The rest of it, more than a stop's room for last words holds.
  p.SendData("ta of the packet" + std::string(TncPort::kStopRoom, 'x'));
  p.link.writable = true;
  p.Command("D\r");
  EXPECT_EQ(p.link.disconnects, 1);
  EXPECT_EQ(p.link.Sent(), "") << "the held head was dropped, so no tail may follow";
}

// A transfer stopped behind a congested link still tells its station why:
// the cancel is held and leaves with the disconnect.
TEST(TncPort, AStopStillTakesTheLastWordsBehindACongestedLink) {
  Port p;
  p.Connect();
  ASSERT_NE(p.port.QueryConnection().si, 0);
  p.link.writable = false;
  p.SendData("STX 0 da");
  p.port.Stop();
  p.SendData("CAN 18 Server is stopping");
  p.link.writable = true;
  // Disconnect writes the 33 held bytes in packets, four of 8 and one of 1, before it closes the
  // link.
  p.Command("D\r");
  EXPECT_EQ(p.link.disconnects, 1);
  EXPECT_EQ(p.link.Sent(), "STX 0 daCAN 18 Server is stopping");
}

TEST(TncPort, StopSendsAwayAStationNotYetReported) {
  Port p;
  p.Connect();
  p.port.Stop();
  EXPECT_EQ(p.link.disconnects, 1);
  EXPECT_FALSE(p.port.SessionActive());
}

// A download at full speed looks at the port's input once a packet; after
// an empty look the link is asked again only every kLooksPerRead looks,
// but at once after a packet has gone to it, which may have brought the
// station's bytes (its cancel).
TEST(TncPort, ThePacketAfterAHandOffAsksTheLinkForTheStationsBytes) {
  Port p;
  p.Connect();
  ASSERT_NE(p.port.QueryConnection().si, 0);
  EXPECT_FALSE(p.port.InputWaiting()) << "an empty look";
  p.link.Deliver("\x18");
  EXPECT_FALSE(p.port.InputWaiting()) << "not asked again so soon";
  // Each status reading in SendData also counts as a look, but eight of them do not use up the 62
  // still to skip. It is the hand-off on the last byte that resets the count.
  p.SendData("12345678");  // a packet of the link's length: handed off
  EXPECT_TRUE(p.port.InputWaiting());
  EXPECT_EQ(p.port.Receive(), 0x18);
}

TEST(TncPort, AFlushPushesWhatTheLinkGathered) {
  Port p;
  p.port.Flush();
  EXPECT_EQ(p.link.pushes, 1) << "no station: still pushed, harmlessly";
  p.Connect();
  p.SendData("0123456789");
  p.port.Flush();
  EXPECT_EQ(p.link.pushes, 2);
  EXPECT_EQ(p.link.Sent(), "0123456789") << "the held bytes before the push";
  p.port.CommandMode();
  p.port.Flush();
  EXPECT_EQ(p.link.pushes, 3) << "in command mode too: the packets written before it";
}

// Counts the bytes that may be stored directly; a closed range has equal ends and gives 0.
size_t SendRoom(TncPort& port) { return static_cast<size_t>(port.Buffers().sendEnd - port.Buffers().send); }
size_t ReceiveWaiting(TncPort& port) {
  return static_cast<size_t>(port.Buffers().receiveEnd - port.Buffers().receive);
}

TEST(TncPort, TheBuffersOpenOnlyWhereAByteMayPassWithoutTheCalls) {
  struct Row {
    const char* name;
    std::function<void(Port&)> setUp;
    size_t sendRoom;
    size_t receiveWaiting;
  };
  // An empty packet gives 7, not 8, because its last byte must go through Send to trigger the
  // hand-off; with three bytes held, 4 remain.
  const Row rows[] = {
      {"no station, command mode", [](Port&) {}, 0, 0},
      {"a station in data mode", [](Port& p) { p.Connect(); }, 7, 0},
      {"bytes held: room for the rest but the packet's last byte",
       [](Port& p) {
         p.Connect();
         p.SendData("abc");
       },
       4, 0},
      {"station bytes read in", [](Port& p) {
         p.Connect();
         p.link.Deliver("hello");
         p.port.InputWaiting();
       },
       7, 5},
      {"back in command mode", [](Port& p) {
         p.Connect();
         p.link.Deliver("hello");
         p.port.InputWaiting();
         p.port.CommandMode();
       },
       0, 0},
      {"a command answer still to be read before the station's bytes", [](Port& p) {
         p.Connect();
         p.link.Deliver("hello");
         // TRANS is echoed and its answer is left unread, which keeps the receive range closed
         // while sending is already open.
         p.Command("ECHO ON\rTRANS\r");
         p.port.InputWaiting();
       },
       7, 0},
      {"the station lost: what it sent is still read", [](Port& p) {
         p.ReportedStationSent("hello");
         p.link.Drop();
         p.port.Update();
       },
       0, 5},
      {"a stop: nothing more is read, sending never waits", [](Port& p) {
         p.ReportedStationSent("hello");
         p.port.Stop();
       },
       7, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Port p;
    row.setUp(p);
    EXPECT_EQ(SendRoom(p.port), row.sendRoom);
    EXPECT_EQ(ReceiveWaiting(p.port), row.receiveWaiting);
  }
}

TEST(TncPort, BytesThroughTheBuffersAndThroughTheCallsMakeTheSamePackets) {
  Port p;
  p.Connect();
  p.link.Deliver("ECHO ON\r");  // station bytes, never a command
  p.Command("ECHO ON\rTRANS\r");
  // As a caller of the buffers does: a byte straight in while they have it,
  // else the status and the call.
  std::string got;
  for (;;) {
    PortBuffers& buffers = p.port.Buffers();
    if (buffers.receive < buffers.receiveEnd) {
      got.push_back(static_cast<char>(*buffers.receive++));
    } else if ((p.port.Status() & kStatusByteWaiting) != 0) {
      got.push_back(static_cast<char>(p.port.Receive()));
    } else {
      break;
    }
  }
  EXPECT_EQ(got, "TRANS\rECHO ON\r") << "the echoed answer first, then the station's bytes";
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  // At k, ghij are held. k, l and m go straight into the buffer, n fills the packet through Send
  // and finds the link congested, so o is the first byte refused.
  for (const char c : text) {
    // The link congests midway: the port then holds one full packet.
    if (c == 'k') p.link.writable = false;
    PortBuffers& buffers = p.port.Buffers();
    if (buffers.send < buffers.sendEnd) {
      *buffers.send++ = static_cast<uint8_t>(c);
      continue;
    }
    if ((p.port.Status() & kTakeBits) != kTakeBits) {
      EXPECT_EQ(p.port.Held(), 8u);
      EXPECT_EQ(SendRoom(p.port), 0u) << "a held full packet closes the room";
      p.link.writable = true;
      ASSERT_EQ(p.port.Status() & kTakeBits, kTakeBits);
    }
    p.port.Send(static_cast<uint8_t>(c));
  }
  p.port.Flush();
  EXPECT_EQ(p.link.Sent(), text);
  const std::vector<std::string> packets = {"01234567", "89abcdef", "ghijklmn", "opqrstuv", "wxyz"};
  EXPECT_EQ(p.link.packets, packets);
}

}  // namespace
}  // namespace korvane
