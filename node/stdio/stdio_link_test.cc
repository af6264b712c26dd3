// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/stdio/stdio_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <memory>
#include <string>

#include "tests/support/loopback_station.h"

namespace korvane {
namespace {

// The station's side of the wires: one socket or two pipes.
struct Wires {
  explicit Wires(bool socket) {
    if (socket) {
      int pair[2];
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      // Both directions share one descriptor here, so the link sees inFd equal to outFd and ends
      // its output with a shutdown; with pipes it closes the descriptor.
      stationIn = stationOut = pair[0];
      linkIn = linkOut = pair[1];
    } else {
      int in[2], out[2];
      EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
      EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
      stationOut = in[1];
      linkIn = in[0];
      stationIn = out[0];
      linkOut = out[1];
    }
  }
  ~Wires() {
    for (int fd : {stationIn, stationOut, linkIn, linkOut}) ::close(fd);
  }
  // The bytes must go out in one write, so a test may send only what the socket or pipe buffer
  // holds while nobody reads.
  void Send(const std::string& bytes) const { ASSERT_EQ(::write(stationOut, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // What the station reads until the link's side ends.
  std::string ReadToEnd() const {
    std::string got;
    char bytes[4096];
    // Blocks until the link's sending side has ended, so call it only after Finish.
    for (ssize_t n; (n = ::read(stationIn, bytes, sizeof bytes)) > 0;) got.append(bytes, static_cast<size_t>(n));
    return got;
  }
  // What arrives within quietMs of silence while nobody serves the link:
  // only what the link wrote by itself.
  std::string ReadUnserved(int quietMs = 100) const {
    std::string got;
    pollfd ready{stationIn, POLLIN, 0};
    char bytes[4096];
    // The wait starts anew after each chunk. An ended wire also polls as ready, hence the break on
    // a read of 0.
    while (::poll(&ready, 1, quietMs) == 1) {
      const ssize_t n = ::read(stationIn, bytes, sizeof bytes);
      if (n <= 0) break;
      got.append(bytes, static_cast<size_t>(n));
    }
    return got;
  }
  int stationIn = -1, stationOut = -1, linkIn = -1, linkOut = -1;
};

struct Harness {
  // The descriptors and the callsign are overwritten; the caller's other options stay.
  Harness(const Wires& wires, StdioLinkOptions options = {}) {
    options.inFd = wires.linkIn;
    options.outFd = wires.linkOut;
    options.call = StationCall{"G4ABC", 7};
    link = std::make_unique<StdioLink>(options, [this] { ++ended; });
    std::string error;
    EXPECT_TRUE(link->Start(error)) << error;
  }
  std::string ReadAll() { return ReadAllFrom(*link); }
  // Opening admission is not enough: the link takes up the station in its next Service, so it is
  // served until the arrival shows.
  void Arrive() {
    link->SetAdmission(Admission::kOpen);
    StationCall call;
    ASSERT_TRUE(ServeUntil(*link, [&] { return link->TakeArrival(call); }));
  }
  void Write(const std::string& packet) { link->Write(reinterpret_cast<const uint8_t*>(packet.data()), packet.size()); }
  std::unique_ptr<StdioLink> link;
  int ended = 0;
};

// The parameter goes to Wires: true for one socket, false for two pipes.
class StdioLinkWires : public ::testing::TestWithParam<bool> {};

TEST_P(StdioLinkWires, TheStationArrivesOnceThePortAdmitsAndItsBytesPassBothWays) {
  Wires wires(GetParam());
  StdioLinkOptions options;
  options.firstBytes = "\nW\r";  // the LF of the callsign line's CR LF, then a command typed ahead
  options.dropFirstLf = true;
  Harness h(wires, options);
  StationCall call;
  // Admission is still kClosed, so this Service leaves the link waiting for the port.
  h.link->Service();
  EXPECT_FALSE(h.link->TakeArrival(call)) << "no station before the port admits";
  h.link->SetAdmission(Admission::kOpen);
  ASSERT_TRUE(ServeUntil(*h.link, [&] { return h.link->TakeArrival(call); }));
  EXPECT_EQ(call, (StationCall{"G4ABC", 7}));
  EXPECT_FALSE(h.link->TakeArrival(call)) << "one arrival only";
  EXPECT_TRUE(h.link->StationConnected());

  wires.Send("D A X\r");
  // The leading LF is gone, and the typed-ahead bytes come before those from the wire.
  EXPECT_EQ(h.ReadAll(), "W\rD A X\r");
  const std::string reply(3000, 'r');
  // 3000 bytes are below the batch of 8192, so they stay in the link until Disconnect sends them.
  h.link->Write(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  h.link->Disconnect();
  EXPECT_FALSE(h.link->StationConnected());
  EXPECT_EQ(h.ended, 1);
  // Ends the output, which ReadToEnd needs. With one socket it then waits out its 2000 ms, because
  // the station's side stays open.
  h.link->Finish(2000);
  EXPECT_EQ(wires.ReadToEnd(), reply) << "everything written arrives, then the end";
}

TEST_P(StdioLinkWires, TheStationsEndEndsTheSessionOnce) {
  Wires wires(GetParam());
  Harness h(wires);
  h.link->SetAdmission(Admission::kOpen);
  StationCall call;
  ASSERT_TRUE(ServeUntil(*h.link, [&] { return h.link->TakeArrival(call); }));
  ::shutdown(wires.stationOut, SHUT_WR);
  // shutdown works on sockets only; a pipe shows its end once the writing descriptor is closed.
  // The -1 keeps ~Wires from closing that number again.
  if (!GetParam()) {
    ::close(wires.stationOut);
    wires.stationOut = -1;
  }
  ASSERT_TRUE(ServeUntil(*h.link, [&] { return !h.link->StationConnected(); }));
  // Disconnect returns early and Finish finds the phase already ended, so neither runs the
  // callback a second time.
  h.link->Disconnect();
  h.link->Finish(100);
  EXPECT_EQ(h.ended, 1);
}

TEST_P(StdioLinkWires, WhatTheStationSentBeforeItLeftIsStillRead) {
  Wires wires(GetParam());
  Harness h(wires);
  h.Arrive();
  // At 4096 bytes a read this takes at least five, and it fits the receive limit of 65536, so the
  // link reaches the end of the input in the same pass.
  const std::string last(20000, 'd');  // more than one read takes
  wires.Send(last);
  ::shutdown(wires.stationOut, SHUT_WR);
  if (!GetParam()) {
    ::close(wires.stationOut);
    wires.stationOut = -1;
  }
  ASSERT_TRUE(ServeUntil(*h.link, [&] { return !h.link->StationConnected(); }));
  EXPECT_EQ(h.ended, 1);
  // The end of the session does not clear the input; only Disconnect would throw these bytes away.
  EXPECT_EQ(h.ReadAll(), last);
  h.link->Finish(100);
}

TEST_P(StdioLinkWires, PacketsWrittenBackToBackLeaveTogetherAtTheBatchOrOnPush) {
  Wires wires(GetParam());
  Harness h(wires);
  h.Arrive();
  const std::string packet(256, 'p');
  for (int i = 0; i < 3; ++i) h.Write(packet);
  EXPECT_EQ(wires.ReadUnserved(50), "") << "gathered while the server goes on";
  h.link->Push();
  EXPECT_EQ(wires.ReadUnserved(), packet + packet + packet);
  std::string batch;
  // 8192 / 256 = 32 packets; the 32nd brings the gathered bytes to exactly sendBatch, which is
  // enough to send them.
  for (size_t i = 0; i < StdioLinkOptions().sendBatch / packet.size(); ++i) {
    h.Write(packet);
    batch += packet;
  }
  EXPECT_EQ(wires.ReadUnserved(), batch) << "a full batch goes without a push";
  h.link->Push();
  EXPECT_EQ(wires.ReadUnserved(50), "") << "nothing was left";
  EXPECT_EQ(h.ended, 0);
}

// A server sending at full speed may not wait for long: the station's
// bytes (its cancel) are taken as each batch goes, not only when it waits.
TEST_P(StdioLinkWires, TheStationsBytesAreTakenAsEachBatchGoesOut) {
  Wires wires(GetParam());
  Harness h(wires);
  h.Arrive();
  // The length is given because the second byte is a NUL, where a plain C string would stop.
  wires.Send(std::string("\x18\x00", 2));
  const std::string packet(256, 'p');
  uint8_t bytes[8];
  h.Write(packet);
  // Read looks only at bytes the link already holds, and a Write below the batch does not touch
  // the wire.
  EXPECT_EQ(h.link->Read(bytes, sizeof bytes), 0u) << "nothing taken while the batch gathers";
  // Starts at 1 as one packet is already gathered; the 32nd in all makes the link read its input
  // first and then send.
  for (size_t i = 1; i < StdioLinkOptions().sendBatch / packet.size(); ++i) h.Write(packet);
  ASSERT_EQ(h.link->Read(bytes, sizeof bytes), 2u) << "taken as the batch went";
  EXPECT_EQ(bytes[0], 0x18);
  EXPECT_EQ(wires.ReadUnserved().size(), StdioLinkOptions().sendBatch);
}

TEST_P(StdioLinkWires, WhatWasGatheredLeavesAtDisconnectOrFinishWithoutAPush) {
  for (const bool disconnect : {true, false}) {
    SCOPED_TRACE(disconnect ? "Disconnect, then Finish" : "Finish alone");
    Wires wires(GetParam());
    Harness h(wires);
    h.Arrive();
    const std::string packet(256, 'g');
    for (int i = 0; i < 3; ++i) h.Write(packet);
    if (disconnect) {
      h.link->Disconnect();
      EXPECT_EQ(wires.ReadUnserved(), packet + packet + packet) << "sent by the disconnect itself";
    }
    h.link->Finish(500);
    // After a Disconnect the 768 bytes were already read above, so only the end is left. Finish
    // alone still has to send them before it closes.
    EXPECT_EQ(wires.ReadToEnd(), disconnect ? "" : packet + packet + packet) << "then the end";
    EXPECT_EQ(h.ended, 1);
  }
}

TEST_P(StdioLinkWires, AWriteThatFailsEndsTheStation) {
  // As the programs that serve over this link do: a gone reader is an error.
  const auto pipeHandler = std::signal(SIGPIPE, SIG_IGN);
  for (const bool push : {true, false}) {
    SCOPED_TRACE(push ? "on Push" : "at a full batch");
    Wires wires(GetParam());
    Harness h(wires);
    h.Arrive();
    ::close(wires.stationIn);
    // With one socket the close above ended both directions, so both fields are marked.
    if (wires.stationOut == wires.stationIn) wires.stationOut = -1;
    wires.stationIn = -1;
    const std::string packet(256, 'f');
    h.Write(packet);
    // The first packet is only stored; the broken wire shows at the first real write.
    EXPECT_EQ(h.ended, 0) << "only gathered so far";
    if (push) {
      h.link->Push();
    } else {
      // 31 more packets fill the batch, and the failed send ends the station from within Write.
      for (size_t i = 1; i < StdioLinkOptions().sendBatch / packet.size(); ++i) h.Write(packet);
    }
    EXPECT_EQ(h.ended, 1);
    EXPECT_FALSE(h.link->StationConnected());
    h.link->Finish(100);
    EXPECT_EQ(h.ended, 1) << "ended once";
  }
  // The signal handler belongs to the whole process, so the other tests get the old one back.
  std::signal(SIGPIPE, pipeHandler);
}

// Each TEST_P above runs twice, and the lambda puts the kind of wire into its name.
INSTANTIATE_TEST_SUITE_P(Wires, StdioLinkWires, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneSocket" : "TwoPipes"; });

}  // namespace
}  // namespace korvane
