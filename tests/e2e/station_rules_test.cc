// SPDX-License-Identifier: GPL-2.0-or-later
// node.cfg's callsign rules on the real server: deny, allow, upload-allow
// and max-per-call, over TCP (one station, and several at once) and --stdio.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

constexpr int kWaitMs = 20000;
// Begins with a carriage return because it follows the login prompt on the same connection; over
// --stdio it is the whole output.
constexpr char kDeniedText[] = "\r*** This callsign may not use this server\r";

struct Mode {
  const char* name;
  int stations;
};

class RulesOverTcp : public ::testing::TestWithParam<Mode> {
 protected:
  // Must be called once at the start of each test. Rules are lines of node.cfg, so they have to be
  // set before the server starts.
  void Start(const std::vector<std::string>& rules) {
    server_.WriteStandardFiles();
    server_.extraNodeLines = rules;
    if (GetParam().stations > 1) {
      server_.extraNodeLines.push_back("stations = " + std::to_string(GetParam().stations));
      // With several stations each has its own process that registers by itself, so Start must not
      // wait for a single registration.
      server_.awaitRegistration = false;
    }
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  // Everything a station that gives its callsign gets until the server
  // closes the connection.
  std::string RefusedTranscript(const std::string& callsign) {
    StationSocket station = server_.Connect();
    station.Send(callsign + "\r");
    bool closed = false;
    std::string got = station.ReadUntilClosed(kWaitMs, closed);
    EXPECT_TRUE(closed) << callsign << " was not disconnected";
    return got;
  }

  E2eServer server_;
};

TEST_P(RulesOverTcp, DeniedAndUnlistedStationsGetOneLineAndAreDisconnectedTheListedAreServed) {
  // M0BAD also matches M* on the allow list, so this row shows that deny goes first. W1AW is on
  // neither list and is refused because an allow list exists.
  Start({"deny = M0BAD, 2E0*", "allow = G4* M*"});
  struct Row {
    const char* callsign;
    const char* logged;  // "" when served
  };
  // The suffix does not count in matching: M0BAD-2 falls under M0BAD. Lower case is accepted too:
  // g4abc-1 matches G4* and is welcomed as G4ABC.
  const Row rows[] = {
      {"M0BAD-2", "M0BAD-2 refused denied from 127.0.0.1:"},
      {"2E0XYZ", "2E0XYZ refused denied from 127.0.0.1:"},
      {"W1AW", "W1AW refused denied from 127.0.0.1:"},
      {"g4abc-1", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.callsign);
    if (row.logged[0] != '\0') {
      EXPECT_EQ(Escaped(RefusedTranscript(row.callsign)), Escaped(std::string(kLoginPrompt) + kDeniedText));
      // The log line may reach the test later than the closed connection does, so it is polled for
      // and not read once.
      EXPECT_TRUE(Eventually([&] { return server_.Stdout().find(row.logged) != std::string::npos; }))
          << server_.Stdout();
      continue;
    }
    std::string welcome;
    StationSocket station = server_.Login(row.callsign, welcome);
    EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
    station.Send("B\r");
  }
  // Taken after the loop has seen the log line of every refused station, so the searches below
  // need no further waiting.
  const std::string log = server_.Stdout();
  EXPECT_NE(log.find("M0BAD-2 refused denied from 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.find(": on the deny list"), std::string::npos) << log;
  EXPECT_NE(log.find("W1AW refused denied from 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.find(": not on the allow list"), std::string::npos) << log;
  EXPECT_EQ(log.find("M0BAD-2 connected"), std::string::npos) << "a denied station never has a session";
  EXPECT_EQ(server_.Stop(), 0);
}

// Runs every test of the fixture twice, with one station in the server and with four in processes
// of their own, as both must apply the same rules.
INSTANTIATE_TEST_SUITE_P(Stations, RulesOverTcp, ::testing::Values(Mode{"OneAtATime", 1}, Mode{"FourAtOnce", 4}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return info.param.name; });

TEST_P(RulesOverTcp, AllowFromClosesAConnectionFrom127002WithoutAByteAndServes127001) {
  Start({"allow-from = 127.0.0.1/32, ::1/128"});
  // Two refused connections in quick succession, so that the check below can show that only the
  // first is logged.
  for (int i = 0; i < 2; ++i) {
    StationSocket outsider;
    ASSERT_TRUE(outsider.Connect(server_.port, "127.0.0.2"));
    bool closed = false;
    // Not even the login prompt may come: the address is judged before the session says anything,
    // unlike the callsign rules, which need the prompt first.
    EXPECT_EQ(Escaped(outsider.ReadUntilClosed(kWaitMs, closed)), "");
    EXPECT_TRUE(closed);
  }
  std::string welcome;
  StationSocket insider = server_.Login("G4ABC", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
  const std::string log = server_.Stdout();
  // The dash stands where a callsign would be, since none was given yet.
  const std::string line = "- refused address-refused from 127.0.0.2:";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // The first and the last match are at the same position only when the line occurs exactly once.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "once a minute at most:\n" << log;
  EXPECT_NE(log.find(": not in allow-from"), std::string::npos) << log;
}

TEST(ConnectLimit, ConnectionsPastTheLimitFromOneAddressAreClosedWithoutAByte) {
  E2eServer server;
  server.WriteStandardFiles();
  server.extraNodeLines = {"connect-limit = 2"};
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  std::string welcome;
  StationSocket station = server.Login("G4ABC", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
  StationSocket second;
  ASSERT_TRUE(second.Connect(server.port));
  // The one station is taken, so this connection is told busy, but it still counts: one served and
  // one busy reach the limit of 2, and the third is over it.
  EXPECT_EQ(Escaped(second.ReadUntil(kBusyText, kWaitMs)), Escaped(kBusyText)) << "the second is still let in";
  StationSocket third;
  ASSERT_TRUE(third.Connect(server.port));
  bool closed = false;
  EXPECT_EQ(Escaped(third.ReadUntilClosed(kWaitMs, closed)), "");
  EXPECT_TRUE(closed);
  EXPECT_NE(server.Stdout().find("- refused too-many-connections from 127.0.0.1:"), std::string::npos)
      << server.Stdout();
  EXPECT_EQ(server.Stop(), 0);
}

TEST(UploadAllow, OnlyTheListedMayUploadTheOthersGetOneLineAndAreServedOn) {
  E2eServer server;
  server.WriteStandardFiles();
  server.extraNodeLines = {"upload-allow = G4ABC"};
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  std::string welcome;
  {
    StationSocket station = server.Login("M0XYZ-3", welcome);
    ASSERT_TRUE(station.Send("U U NEW.TXT\r"));
    // The refusal is followed by the prompt, so the session goes on; the station's full callsign
    // with its suffix appears in the text.
    EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kWaitMs)),
              Escaped("\r\rUploads are not open to M0XYZ-3 !!\r" + PromptFrame()));
    ASSERT_TRUE(station.Send("V\r"));
    EXPECT_NE(station.ReadUntil(PromptFrame(), kWaitMs).find("Ver 1.00"), std::string::npos) << "served on";
    station.Send("B\r");
  }
  // The station's block has ended here and its destructor has closed the connection, which leaves
  // the server's place to G4ABC-1.
  WriteFileBytes(server.root + "/NEW.TXT", "from G4ABC\r\n");
  // The list names G4ABC without a suffix, and G4ABC-1 must be allowed by it.
  RunResult allowed = server.Station({server.address(), "G4ABC-1", "put:U:" + server.root + "/NEW.TXT", "bye"});
  EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
  EXPECT_EQ(ReadFileBytes(server.uploadDir + "NEW.TXT"), "from G4ABC\r\n");
  EXPECT_NE(server.Stdout().find("M0XYZ-3 refused upload-not-allowed: not on the upload-allow list"),
            std::string::npos)
      << server.Stdout();
  EXPECT_EQ(server.Stop(), 0);
}

TEST(MaxPerCall, TheNextSessionOfACallsignPastItsLimitIsBusyOtherCallsignsAreServed) {
  E2eServer server;
  server.WriteStandardFiles();
  // Four stations leave places free, so a busy answer to the second session can only come from
  // max-per-call.
  server.extraNodeLines = {"stations = 4", "max-per-call = 1"};
  server.awaitRegistration = false;
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  std::string welcome;
  StationSocket first = server.Login("G4ABC-1", welcome);
  ASSERT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
  StationSocket second = server.Connect();
  second.Send("G4ABC-2\r");
  bool closed = false;
  // The prompt comes before the busy text because the limit can be applied only once the callsign
  // is known. G4ABC-1 and G4ABC-2 count as the same callsign.
  EXPECT_EQ(Escaped(second.ReadUntilClosed(kWaitMs, closed)), Escaped(std::string(kLoginPrompt) + kBusyText));
  EXPECT_TRUE(closed);
  StationSocket other = server.Login("M0XYZ", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("M0XYZ"))) << "another callsign has its own count";
  first.Send("B\r");
  // Waits for the first session to end before the callsign logs in again, since its place is given
  // back only then.
  first.ReadUntilClosed(kWaitMs, closed);
  StationSocket again = server.LoginWhenFree("G4ABC-3", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC"))) << "the place is free again once the first has gone";
  EXPECT_NE(server.Stdout().find("G4ABC-2 refused busy from 127.0.0.1:"), std::string::npos) << server.Stdout();
  EXPECT_NE(server.Stdout().find(": max-per-call 1 reached for G4ABC"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(CallsignRulesOnStdio, ADeniedCallsignGetsItsLineAndTheSessionNeverStarts) {
  E2eServer server;
  server.WriteStandardFiles();
  // No listening server is started in this test, so it writes node.cfg itself before running the
  // program.
  server.WriteNodeConfig({"deny = M0BAD"});
  RunResult denied =
      RunToEnd(ChildSpec{server.ProgramPath(), {"--stdio", "M0BAD-5"}, server.root, "", "", {}}, server.root, kWaitMs);
  // A refusal is a normal end of the program, not an error.
  EXPECT_EQ(denied.exitCode, 0);
  EXPECT_EQ(Escaped(denied.out), Escaped(kDeniedText));
  // Standard output belongs to the station here, so the log line goes to standard error. It names
  // no address, as there is no TCP connection.
  EXPECT_NE(denied.err.find("M0BAD-5 refused denied: on the deny list\n"), std::string::npos) << denied.err;
}

}  // namespace
}  // namespace korvane::e2e
