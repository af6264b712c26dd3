// SPDX-License-Identifier: GPL-2.0-or-later
// korvane --stdio CALLSIGN: one station on standard input and output, as
// ax25d, inetd and systemd socket units start it: one socket or two pipes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// Runs the server as a child whose standard input and output are one socket or two pipes, and
// checks its replies, files, log and exit code. StartServer wires the child up and hands the test
// its own ends, which StationRelay takes over and joins to a TCP port, so the ordinary station
// tool can talk to the server. The server must be started before the relay, and the relay must
// exist before the station tool runs, since the tool connects to its address. The StdioCallsign
// tests need no relay, because there the server ends before any session.
constexpr int kWaitMs = 60000;

// Plays the node in front of korvane-station: takes its callsign line, then
// carries bytes both ways between its TCP connection and the server's
// standard input and output, passing each end on.
class StationRelay {
 public:
  // Listening starts in the constructor, so a station that connects before the thread reaches its
  // poll waits in the backlog. The thread starts last because Relay() uses listen_ and address()
  // needs port_.
  StationRelay(int toServer, int fromServer) : toServer_(toServer), fromServer_(fromServer) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    // The port stays zero from the initializer, so the kernel picks a free one and getsockname
    // reads it back. Tests running side by side therefore don't compete for a fixed port.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_, 1);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Relay(); });
  }
  ~StationRelay() {
    // Waits until Relay() has returned. The listening socket is closed only afterwards, because
    // the thread polls it and accepts from it.
    thread_.join();
    ::close(listen_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void Relay() {
    pollfd ready{listen_, POLLIN, 0};
    // If no station connects within the time limit, the server's descriptors are closed here, so
    // the join in the destructor still comes to an end.
    if (::poll(&ready, 1, kWaitMs) <= 0) return Close(-1);
    const int station = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    char byte = 0;
    // One byte at a time, so nothing after the carriage return is consumed: those bytes belong to
    // the server. The callsign itself isn't passed on, as the server got it on its command line.
    while (byte != '\r' && ::read(station, &byte, 1) == 1) {
    }
    bool stationOpen = true, serverOpen = true;
    while (stationOpen || serverOpen) {
      // A finished side asks for no events, but poll reports hang-ups and errors regardless, hence
      // the open flags are tested again below.
      pollfd fds[2] = {{station, static_cast<short>(stationOpen ? POLLIN : 0), 0},
                       {fromServer_, static_cast<short>(serverOpen ? POLLIN : 0), 0}};
      // A full minute without traffic in either direction, or a failed poll, ends the relay.
      if (::poll(fds, 2, kWaitMs) <= 0) break;
      char bytes[4096];
      if (stationOpen && fds[0].revents != 0) {
        const ssize_t n = ::read(station, bytes, sizeof bytes);
        if (n <= 0 || ::write(toServer_, bytes, static_cast<size_t>(n)) != n) {
          stationOpen = false;
          ::shutdown(toServer_, SHUT_WR);  // a socket
          ::close(std::exchange(toServer_, -1));
        }
      }
      if (serverOpen && fds[1].revents != 0) {
        const ssize_t n = ::read(fromServer_, bytes, sizeof bytes);
        // End of stream, a read error and a short write all end this direction. The station then
        // sees its input end, while what it still sends can go on to the server.
        if (n <= 0 || ::write(station, bytes, static_cast<size_t>(n)) != n) {
          serverOpen = false;
          ::shutdown(station, SHUT_WR);
        }
      }
    }
    Close(station);
  }
  void Close(int station) {
    if (station >= 0) ::close(station);
    if (toServer_ >= 0) ::close(toServer_);
    if (fromServer_ != toServer_) ::close(fromServer_);
  }

  // Handed over by the test, which doesn't close them itself. With one socket both hold the same
  // descriptor number.
  int toServer_;
  int fromServer_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

struct Wiring {
  const char* name;
  bool socket;  // one socket, or two pipes
};

class StdioStation : public ::testing::TestWithParam<Wiring> {
 protected:
  void SetUp() override { server_.WriteStandardFiles(); }

  // Starts korvane --stdio; the test's ends of the wires come back.
  bool StartServer(const std::string& callsign, int& toServer, int& fromServer) {
    int serverIn = -1, serverOut = -1;
    if (GetParam().socket) {
      int pair[2];
      // Close-on-exec keeps the test's end out of the server process. A server holding a copy of
      // its own peer would never see its input end.
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
      toServer = fromServer = pair[0];
      serverIn = serverOut = pair[1];
    } else {
      int in[2], out[2];
      if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
      toServer = in[1];
      serverIn = in[0];
      fromServer = out[0];
      serverOut = out[1];
    }
    ChildSpec launch{server_.ProgramPath(), {"--stdio", callsign}, server_.root, "", server_.root + "/stderr.txt",
                     {}, serverIn, serverOut};
    std::string error;
    const bool started = server_.server.Start(launch, error);
    ::close(serverIn);
    // The server has its own copies by now. The test gives up its own, so that the server's exit
    // shows as end of stream, and with one socket both names stand for a single descriptor.
    if (serverOut != serverIn) ::close(serverOut);
    return started;
  }

  E2eServer server_;
};

TEST_P(StdioStation, ServesOneSessionWithAListADownloadAndAnUploadThenEnds) {
  int toServer = -1, fromServer = -1;
  // Given in lower case, while the log lines below expect G4ABC-7.
  ASSERT_TRUE(StartServer("g4abc-7", toServer, fromServer));
  StationRelay relay(toServer, fromServer);
  // Larger than the 65536 bytes a Linux pipe holds by default, and at least 18 passes through the
  // relay's 4096-byte buffer (17 * 4096 = 69632).
  const std::string up(70000, 'u');
  WriteFileBytes(server_.root + "/UP.TXT", up);
  RunResult run = server_.Station(
      {relay.address(), "G4ABC-7", "cmd:W", "get:A:README.TXT", "put:U:" + server_.root + "/UP.TXT", "bye"}, kWaitMs);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Welcome G4ABC to Korvane Test"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Sample files"), std::string::npos) << run.out;
  // 14 characters and CR LF make the 16 bytes that the log line below reports.
  EXPECT_EQ(ReadFileBytes(server_.downloadDir + "README.TXT"), "Read me first.\r\n");
  EXPECT_EQ(ReadFileBytes(server_.uploadDir + "UP.TXT"), up);
  EXPECT_EQ(server_.server.Wait(kWaitMs), 0) << "one session, then the end";
  // Read after the server has ended, so the log is complete, including the disconnect line.
  const std::string log = server_.Stderr();
  // The log names the station with its SSID, where the welcome greets the callsign.
  for (const char* line : {"G4ABC-7 connected", "G4ABC-7 D A README.TXT size=16 moved=16",
                           "G4ABC-7 U U UP.TXT size=70000 moved=70000", "G4ABC-7 disconnected"}) {
    EXPECT_NE(log.find(line), std::string::npos) << "the transfer log on standard error: " << line << "\n" << log;
  }
}

TEST_P(StdioStation, EndsWhenTheStationGoesAway) {
  int toServer = -1, fromServer = -1;
  ASSERT_TRUE(StartServer("G4ABC", toServer, fromServer));
  {
    // The inner scope destroys the relay, and so joins its thread, before the server's exit is
    // awaited.
    StationRelay relay(toServer, fromServer);
    RunResult run = server_.Station({relay.address(), "G4ABC", "cmd:I", "drop"}, kWaitMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Korvane test server"), std::string::npos) << run.out;
  }
  EXPECT_EQ(server_.server.Wait(kWaitMs), 0);
}

// The wiring's name becomes the suffix of the test name, where googletest takes only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Wires, StdioStation,
                         ::testing::Values(Wiring{"OneSocket", true}, Wiring{"TwoPipes", false}),
                         [](const ::testing::TestParamInfo<Wiring>& info) { return info.param.name; });

TEST(StdioCallsign, ABadCallsignEndsWithItsReasonAndExitCodeOne) {
  E2eServer server;
  server.WriteStandardFiles();
  for (const char* bad : {"G4ABCDEFG", "G4ABC-16", "", "G4 ABC", "G4ABC-"}) {
    SCOPED_TRACE(bad);
    RunResult run = RunToEnd(ChildSpec{server.ProgramPath(), {"--stdio", bad}, server.root, "", "", {}},
                             server.root, 10000);
    EXPECT_EQ(run.exitCode, 1);
    // Standard output belongs to the station in this mode, so the reason may appear on standard
    // error only.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("korvane: '") + bad +
                           "' is not a callsign: 1 to 6 letters or digits, optional -SSID 0 to 15\n");
  }
}

// Through a wrapper that reads the station's first line, the station
// writes the callsign: it reaches standard error (the journal) as
// printable ASCII on one line.
TEST(StdioCallsign, AHostileCallsignIsShownPrintableOnOneLine) {
  E2eServer server;
  server.WriteStandardFiles();
  RunResult run = RunToEnd(ChildSpec{server.ProgramPath(), {"--stdio", "G4\x1b[2J\n2027-01-02T03:13:29Z W1AW\r\x7f"},
                                     server.root, "", "", {}},
                           server.root, 10000);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "korvane: 'G4?[2J?2027-01-02T03:13:29Z W1AW?" "?' is not a callsign: 1 to 6 letters or digits, "
                     "optional -SSID 0 to 15\n");
}

// ax25d and inetd hand the connection over as standard error as well: no
// message may reach the station there.
TEST(StdioCallsign, NoMessageGoesToAStationThatIsAlsoStandardError) {
  E2eServer server;
  server.WriteStandardFiles();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ChildSpec launch{server.ProgramPath(), {"--stdio", "NOT-A-CALL"}, server.root, "", "", {}, pair[1], pair[1],
                   pair[1]};
  std::string error;
  ASSERT_TRUE(server.server.Start(launch, error)) << error;
  ::close(pair[1]);
  EXPECT_EQ(server.server.Wait(kWaitMs), 1);
  // The server has ended and the test's copy of pair[1] is closed, so the read meets end of stream
  // unless a message was written.
  EXPECT_EQ(ReadCount(pair[0], 1), "");
  ::close(pair[0]);
}

}  // namespace
}  // namespace korvane::e2e
