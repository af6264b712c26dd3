// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/relay/relay_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/loopback_station.h"
#include "node/relay/relay_wire.h"

namespace korvane {
namespace {

// Runs RelayLink over real socket pairs while the tests play the dispatcher. The Relay struct
// makes the pair, starts the link on one end and counts how often the session ended. Tests call
// Arrive first when they need a session, because the link drops writes before it; then they send
// data or credits by hand and collect the link's packets with Messages, which also services the
// link. The cases go from arrival through credits and an orderly end to a lost station and a
// refused socket.
constexpr size_t kPaclen = 128;

// The dispatcher's end of the socket pair, and the link on the other end.
struct Relay {
  Relay() {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    dispatcher = pair[0];
    RelayLinkOptions options;
    options.fd = pair[1];
    options.call = StationCall{"G4ABC", 7};
    options.origin = "AGW radio port 2";
    options.packetLength = kPaclen;
    // Counted rather than flagged, so the tests can tell one end of the session from two.
    link = std::make_unique<RelayLink>(options, [this] { ++ended; });
    std::string error;
    EXPECT_TRUE(link->Start(error)) << error;
    linkFd = pair[1];
  }
  ~Relay() {
    // The link does not close its descriptor, so it goes first and the fixture closes both ends
    // after it.
    link.reset();
    CloseDispatcher();
    if (linkFd >= 0) ::close(linkFd);
  }
  void CloseDispatcher() {
    if (dispatcher >= 0) ::close(dispatcher);
    // Keeps the destructor from closing the same number again after a test closed it early.
    dispatcher = -1;
  }
  void Send(uint8_t kind, const std::string& bytes = std::string()) const {
    const std::string message = static_cast<char>(kind) + bytes;
    ASSERT_EQ(::send(dispatcher, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  }
  // The messages that came from the link, whole, until none comes for a
  // while; end: the link's end of file came after them.
  std::vector<std::string> Messages(bool* end = nullptr) {
    std::vector<std::string> got;
    for (;;) {
      // Serviced before every wait, so credits sent by the test are read and held packets move
      // without another thread.
      link->Service();
      pollfd ready{dispatcher, POLLIN, 0};
      // After 100 ms of silence the list is complete, and end keeps the value the caller gave it.
      if (::poll(&ready, 1, 100) != 1) break;
      char bytes[kRelayMaxMessage];
      const ssize_t n = ::recv(dispatcher, bytes, sizeof bytes, MSG_DONTWAIT);
      if (n <= 0) {
        // Only a clean end of file counts as the end; a reset gives false.
        if (end) *end = n == 0;
        break;
      }
      got.emplace_back(bytes, static_cast<size_t>(n));
    }
    return got;
  }
  void Arrive() {
    link->SetAdmission(Admission::kOpen);
    StationCall call;
    ASSERT_TRUE(ServeUntil(*link, [&] { return link->TakeArrival(call); }));
  }
  void Write(const std::string& bytes) const {
    link->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  int dispatcher = -1;
  int linkFd = -1;
  std::unique_ptr<RelayLink> link;
  int ended = 0;
};

TEST(RelayLink, TheStationArrivesOnceThePortAdmitsAndItsBytesComeAsSent) {
  Relay r;
  EXPECT_EQ(r.link->StationOrigin(), "AGW radio port 2");
  EXPECT_EQ(r.link->PacketLength(), kPaclen);
  StationCall call;
  // Admission starts closed, so this call must leave the station waiting.
  r.link->Service();
  EXPECT_FALSE(r.link->TakeArrival(call)) << "no station before the port admits";
  r.link->SetAdmission(Admission::kOpen);
  EXPECT_EQ(r.link->DueMs(), 0) << "the arrival is due at once";
  ASSERT_TRUE(ServeUntil(*r.link, [&] { return r.link->TakeArrival(call); }));
  EXPECT_EQ(call, (StationCall{"G4ABC", 7}));
  EXPECT_FALSE(r.link->TakeArrival(call)) << "one arrival only";
  EXPECT_TRUE(r.link->StationConnected());

  // A radio station's CR LF is its own: nothing is dropped.
  r.Send(kRelayData, "W\r\n");
  // The length is given because the NUL inside would otherwise cut the string short; 3 and 6 bytes
  // make the 9 expected below.
  r.Send(kRelayData, std::string("D A\0X\r", 6));
  // A message of an unknown kind is read and discarded, without ending the session.
  r.Send('?', "not for the station");
  EXPECT_EQ(ReadAllFrom(*r.link), std::string("W\r\nD A\0X\r", 9));
  EXPECT_EQ(r.ended, 0);
}

TEST(RelayLink, EachPacketIsOneMessageOfAtMostPaclenAndGoesOnlyWithRoom) {
  Relay r;
  r.Arrive();
  EXPECT_EQ(r.link->Credits(), kRelayFirstCredits);
  EXPECT_TRUE(r.link->Writable());
  // More than one packet's worth in one write still leaves as packets.
  const std::string bytes(2 * kPaclen + 44, 'x');
  // 300 bytes make packets of 128, 128 and 44; the first leaves inside Write on the starting
  // credit, the other two are held.
  r.Write(bytes);
  EXPECT_FALSE(r.link->Writable()) << "the one credit is spent";
  std::vector<std::string> got = r.Messages();
  ASSERT_EQ(got.size(), 1u) << "nothing beyond the room given";
  EXPECT_EQ(got[0], bytes.substr(0, kPaclen));

  // The kind byte alone, with no count after it, is worth one credit.
  r.Send(kRelayCredit);
  got = r.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], bytes.substr(kPaclen, kPaclen));
  EXPECT_FALSE(r.link->Writable()) << "a packet is still held";

  r.Send(kRelayCredit);
  r.Send(kRelayCredit);
  got = r.Messages();
  // Two credits meet one held packet of 44 bytes, so one credit remains for the "y" below.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], bytes.substr(2 * kPaclen));
  EXPECT_TRUE(r.link->Writable()) << "one credit is left over";
  r.Write("y");
  EXPECT_FALSE(r.link->Writable());
  EXPECT_EQ(r.Messages(), std::vector<std::string>{"y"});
}

TEST(RelayLink, OneCreditMessageGivesRoomForAsManyPacketsAsItSays) {
  Relay r;
  r.Arrive();
  // Five packets: one goes on the starting credit, three on the next message, and the last waits
  // for the one after.
  r.Write(std::string(5 * kPaclen, 'z'));
  EXPECT_EQ(r.Messages().size(), 1u);
  r.Send(kRelayCredit, std::string(1, '\x03'));
  EXPECT_EQ(r.Messages().size(), 3u) << "three packets on three credits";
  EXPECT_FALSE(r.link->Writable()) << "one is still held";
  r.Send(kRelayCredit, std::string(1, '\xFF'));
  EXPECT_EQ(r.Messages().size(), 1u);
  // The count byte is read unsigned: 255 given, one spent on the last packet.
  EXPECT_EQ(r.link->Credits(), 254u);
  EXPECT_TRUE(r.link->Writable());
}

TEST(RelayLink, DisconnectSendsEverythingHeldThenEndsAndFinishReadsOnToTheDispatchersEnd) {
  Relay r;
  r.Arrive();
  r.Write("first");
  r.Write("second");  // held: no room
  r.Write("third");
  // "first" took the only credit; the other two now go without any, since the session is closing.
  r.link->Disconnect();
  EXPECT_FALSE(r.link->StationConnected());
  EXPECT_EQ(r.ended, 1);
  bool end = false;
  EXPECT_EQ(r.Messages(&end), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(end) << "the end comes after every packet";

  // What the dispatcher still sends is read, so closing resets nothing.
  r.Send(kRelayCredit);
  r.Send(kRelayData, "late");
  r.CloseDispatcher();
  // Both late messages are still queued in front of the end of file. Finish reads through them and
  // returns at that end, well before its five seconds.
  r.link->Finish(5000);
  EXPECT_EQ(r.ended, 1);
}

TEST(RelayLink, FinishIsBoundedAndLeavesNothingUnreadThatWouldResetTheDispatcher) {
  Relay r;
  r.Arrive();
  r.Write("last words");
  // Left unread, this message would turn the close below into a reset on the dispatcher's end.
  r.Send(kRelayCredit);
  // A timeout of 0 still allows one pass, enough to read the credit and shut the sending side.
  r.link->Finish(0);  // the dispatcher never closes its end
  EXPECT_EQ(r.ended, 1);
  r.link.reset();
  ::close(r.linkFd);
  // The descriptor is closed by hand to see what the other end reads, so the destructor must skip
  // it.
  r.linkFd = -1;
  std::vector<std::string> got;
  char bytes[kRelayMaxMessage];
  ssize_t n;
  while ((n = ::recv(r.dispatcher, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) got.emplace_back(bytes, static_cast<size_t>(n));
  // The loop also stops at -1, so n tells the end of file from an error.
  EXPECT_EQ(n, 0) << "an end, not a reset: " << std::strerror(errno);
  EXPECT_EQ(got, std::vector<std::string>{"last words"});
}

TEST(RelayLink, TheDispatchersEndIsTheStationLost) {
  Relay r;
  r.Arrive();
  r.Write("a");
  r.Write("held");
  // "a" is still unread here, so the link may see a reset instead of an end of file; it takes both
  // as the station gone.
  r.CloseDispatcher();
  ASSERT_TRUE(ServeUntil(*r.link, [&] { return !r.link->StationConnected(); }));
  EXPECT_EQ(r.ended, 1);
  EXPECT_FALSE(r.link->Writable());
  // Calls after the end must do no harm: Write and Disconnect return on the phase, and Finish
  // stops after its first pass.
  r.Write("dropped");
  r.link->Disconnect();
  r.link->Finish(5000);
  EXPECT_EQ(r.ended, 1) << "the session ends once";
}

TEST(RelayLink, AStationGoneBeforeAdmissionNeverArrives) {
  Relay r;
  r.CloseDispatcher();
  // The session goes from waiting straight to ended, so opening admission afterwards finds no
  // station to report.
  r.link->Service();
  EXPECT_EQ(r.ended, 1);
  r.link->SetAdmission(Admission::kOpen);
  r.link->Service();
  StationCall call;
  EXPECT_FALSE(r.link->TakeArrival(call));
  EXPECT_EQ(r.link->DueMs(), kNeverDue);
}

TEST(RelayLink, StartWantsTheDispatchersKindOfSocket) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  RelayLinkOptions options;
  options.fd = pair[1];
  // An empty callback is allowed, as End tests it before the call.
  RelayLink link(options, nullptr);
  std::string error;
  EXPECT_FALSE(link.Start(error));
  // The word tells the socket check from the packet length check, whose message lacks it.
  EXPECT_NE(error.find("descriptor"), std::string::npos) << error;
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace korvane
