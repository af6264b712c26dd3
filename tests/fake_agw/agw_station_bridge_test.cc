// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/fake_agw/agw_station_bridge.h"

#include <gtest/gtest.h>

#include "tests/e2e/station_socket.h"
#include "tests/fake_agw/raw_agw_client.h"

namespace korvane::testing {
namespace {

// A TCP station program's end of the bridge.
class StationSide {
 public:
  explicit StationSide(const std::string& address) {
    const uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~StationSide() { Close(); }
  void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // fd_ goes to -1 so that the destructor, running after a Close, does not close a descriptor
  // number since reused.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  /// Reads until count bytes have come or the other side closed (two seconds at most).
  std::string Read(size_t count) {
    return e2e::ReadCount(fd_, count);
  }
  // True only for an end of stream within two seconds; a timeout, an error or a byte, which is
  // then consumed, gives false.
  bool Closed() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
};

class AgwStationBridgeTest : public ::testing::Test {
 protected:
  // Frames injected before the fake has accepted its client would go nowhere.
  void SetUp() override { ASSERT_TRUE(tnc.WaitForClient(true)); }

  FakeAgwTnc tnc;
  // Frames of 4 bytes let short texts show the splitting. tnc is declared first because the bridge
  // holds a reference to it and must be destroyed before it.
  AgwStationBridge bridge{tnc, "KORVAN", 0, 4};
  RawAgwClient server{tnc.Port()};
};

TEST_F(AgwStationBridgeTest, CallsignLineBecomesAConnectAndTheRestDataFramesOfFrameSize) {
  StationSide station(bridge.Address());
  station.Send("G4ABC-3\r\nHello!");
  AgwFrame frame;
  ASSERT_TRUE(server.Read(frame));
  // The data is 25 characters of text, 7 of callsign, CR and NUL, 34 in all; the explicit length
  // keeps the NUL in the string.
  EXPECT_EQ(frame, (AgwFrame{0, 'C', 0, "G4ABC-3", "KORVAN",
                             std::string("*** CONNECTED To Station G4ABC-3\r\0", 34)}));
  ASSERT_TRUE(server.Read(frame));
  EXPECT_EQ(frame, (AgwFrame{0, 'D', kAgwPidText, "G4ABC-3", "KORVAN", "Hell"}));
  ASSERT_TRUE(server.Read(frame));
  EXPECT_EQ(frame.data, "o!");
  EXPECT_EQ(bridge.Stations(), 1);
}

TEST_F(AgwStationBridgeTest, DataFramesToTheStationArriveAsBytesAndDisconnectClosesIt) {
  StationSide station(bridge.Address());
  station.Send("G4ABC\r");
  AgwFrame frame;
  // The connect frame shows that the bridge knows G4ABC; anything sent to it earlier would be
  // dropped.
  ASSERT_TRUE(server.Read(frame));
  server.Send({0, 'D', kAgwPidText, "KORVAN", "G4ABC", std::string("\0\xFF\r", 3)});
  server.Send({0, 'D', kAgwPidText, "KORVAN", "G8XYZ", "not for this station"});
  server.Send({0, 'D', kAgwPidText, "KORVAN", "G4ABC", "end"});
  server.Send({0, 'd', 0, "KORVAN", "G4ABC", ""});
  // Asking for 100 keeps the read going past the six bytes, so stray text for G8XYZ would show.
  EXPECT_EQ(station.Read(100), std::string("\0\xFF\rend", 6));
}

TEST_F(AgwStationBridgeTest, StationClosingIsADisconnectForTheServer) {
  {
    StationSide station(bridge.Address());
    station.Send("G4ABC\r");
    AgwFrame frame;
    ASSERT_TRUE(server.Read(frame));
  }
  AgwFrame frame;
  ASSERT_TRUE(server.Read(frame));
  EXPECT_EQ(frame.kind, 'd');
  EXPECT_EQ(frame.callFrom, "G4ABC");
  EXPECT_EQ(frame.callTo, "KORVAN");
  StationSide next(bridge.Address());
  next.Send("G8XYZ\r");
  ASSERT_TRUE(server.Read(frame));
  EXPECT_EQ(frame.kind, 'C');
  EXPECT_EQ(frame.callFrom, "G8XYZ");
  // The count covers the station that has gone as well.
  EXPECT_EQ(bridge.Stations(), 2);
}

TEST_F(AgwStationBridgeTest, StationsAtOnceAreToldApartByTheirCallsigns) {
  // Takes the next frame in order and compares it as one string such as "C G4ABC>KORVAN"; the data
  // is checked only for 'D'. An ASSERT that fails leaves the lambda, not the test.
  const auto expect = [&](char kind, const std::string& from, const std::string& data) {
    AgwFrame frame;
    ASSERT_TRUE(server.Read(frame));
    EXPECT_EQ(std::string(1, frame.kind) + " " + frame.callFrom + ">" + frame.callTo,
              std::string(1, kind) + " " + from + ">KORVAN");
    if (kind == 'D') {
      EXPECT_EQ(frame.data, data);
    }
  };
  StationSide first(bridge.Address());
  first.Send("G4ABC\r");
  expect('C', "G4ABC", "");
  StationSide second(bridge.Address());
  second.Send("G8XYZ\rhi");
  expect('C', "G8XYZ", "");
  expect('D', "G8XYZ", "hi");
  first.Send("yo");
  expect('D', "G4ABC", "yo");

  server.Send({0, 'D', kAgwPidText, "KORVAN", "G8XYZ", "for 2"});
  server.Send({0, 'D', kAgwPidText, "KORVAN", "G4ABC", "for 1"});
  server.Send({0, 'd', 0, "KORVAN", "G4ABC", ""});
  EXPECT_EQ(first.Read(100), "for 1") << "and closed by its 'd'";
  EXPECT_EQ(second.Read(5), "for 2");
  second.Send("more");
  expect('D', "G8XYZ", "more");

  StationSide twin(bridge.Address());
  twin.Send("G8XYZ\r");
  // The refused twin causes no frame, neither 'C' nor 'd', so the next one read below has to come
  // from second closing.
  EXPECT_TRUE(twin.Closed()) << "a callsign already on the air";
  second.Close();
  expect('d', "G8XYZ", "");
  // The twin was turned away before it could be counted.
  EXPECT_EQ(bridge.Stations(), 2);
}

}  // namespace
}  // namespace korvane::testing
