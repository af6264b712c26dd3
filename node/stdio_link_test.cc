/*
 * Runs a StdioLink over real descriptors, once on a socket pair and once on two pipes, while the
 * test plays the station at the other end. Wires makes the descriptors and is declared before the
 * Harness, so that they outlive the link using them. The Harness starts the link and counts the
 * calls of its end callback. Both tests open admission, serve until the arrival is taken, and then
 * send bytes or an end from the station's side.
 */
#include "node/stdio_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "node/loopback_station.h"

namespace korvane {
namespace {

// The station's side of the wires: one socket or two pipes.
struct Wires {
  explicit Wires(bool socket) {
    if (socket) {
      int pair[2];
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      stationIn = stationOut = pair[0];
      linkIn = linkOut = pair[1];
    } else {
      int in[2], out[2];
      EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
      EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
      // A pipe runs one way, from index 1 to index 0, so two are needed; in and out are named from
      // the link's side.
      stationOut = in[1];
      linkIn = in[0];
      stationIn = out[0];
      linkOut = out[1];
    }
  }
  ~Wires() {
    for (int fd : {stationIn, stationOut, linkIn, linkOut}) ::close(fd);
  }
  // ASSERT_EQ returns from the function it stands in, hence void; a short write counts as a
  // failure too.
  void Send(const std::string& bytes) const { ASSERT_EQ(::write(stationOut, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // What the station reads until the link's side ends.
  std::string ReadToEnd() const {
    // The read blocks until data or the end comes, so the link's side has to be ended first, as
    // Finish does in the test.
    std::string got;
    char bytes[4096];
    for (ssize_t n; (n = ::read(stationIn, bytes, sizeof bytes)) > 0;) got.append(bytes, static_cast<size_t>(n));
    return got;
  }
  int stationIn = -1, stationOut = -1, linkIn = -1, linkOut = -1;
};

struct Harness {
  Harness(const Wires& wires, StdioLinkOptions options = {}) {
    // The descriptors and the call are overwritten whatever the caller passed; the other options
    // stay as given.
    options.inFd = wires.linkIn;
    options.outFd = wires.linkOut;
    options.call = StationCall{"G4ABC", 7};
    link = std::make_unique<StdioLink>(options, [this] { ++ended; });
    std::string error;
    EXPECT_TRUE(link->Start(error)) << error;
  }
  std::string ReadAll() { return ReadAllFrom(*link); }
  std::unique_ptr<StdioLink> link;
  int ended = 0;
};

class StdioLinkWires : public ::testing::TestWithParam<bool> {};

TEST_P(StdioLinkWires, TheStationArrivesOnceThePortAdmitsAndItsBytesPassBothWays) {
  Wires wires(GetParam());
  StdioLinkOptions options;
  options.firstBytes = "\nW\r";  // the LF of the callsign line's CR LF, then a command typed ahead
  options.dropFirstLf = true;
  Harness h(wires, options);
  StationCall call;
  h.link->Service();
  EXPECT_FALSE(h.link->TakeArrival(call)) << "no station before the port admits";
  h.link->SetAdmission(Admission::kOpen);
  ASSERT_TRUE(ServeUntil(*h.link, [&] { return h.link->TakeArrival(call); }));
  EXPECT_EQ(call, (StationCall{"G4ABC", 7}));
  EXPECT_FALSE(h.link->TakeArrival(call)) << "one arrival only";
  EXPECT_TRUE(h.link->StationConnected());

  wires.Send("D A X\r");
  EXPECT_EQ(h.ReadAll(), "W\rD A X\r");
  const std::string reply(3000, 'r');
  h.link->Write(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  h.link->Disconnect();
  EXPECT_FALSE(h.link->StationConnected());
  EXPECT_EQ(h.ended, 1);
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
  // A pipe is no socket, so shutdown does nothing to it and its end comes from closing the write
  // side. On the socket a close would take stationIn along.
  if (!GetParam()) {
    ::close(wires.stationOut);
    // Keeps the destructor from closing a number that may by then belong to another descriptor.
    wires.stationOut = -1;
  }
  ASSERT_TRUE(ServeUntil(*h.link, [&] { return !h.link->StationConnected(); }));
  h.link->Disconnect();
  h.link->Finish(100);
  // Disconnect and Finish after the station's own end must not run the callback a second time.
  EXPECT_EQ(h.ended, 1);
}

INSTANTIATE_TEST_SUITE_P(Wires, StdioLinkWires, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneSocket" : "TwoPipes"; });

}  // namespace
}  // namespace korvane
