// SPDX-License-Identifier: GPL-2.0-or-later
// The real server off a terminal, as under systemd: what its journal gets,
// by default and with `journal = full`.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

constexpr int kWaitMs = 20000;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line of the transfer log: its UTC time stamp first.
bool IsLogLine(const std::string& line) {
  return line.size() > 21 && line[4] == '-' && line[7] == '-' && line[10] == 'T' && line[13] == ':' &&
         line[16] == ':' && line[19] == 'Z' && line[20] == ' ';
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override { server_.WriteStandardFiles(); }
  void StartQuiet() {
    server_.fullJournal = false;
    server_.awaitRegistration = false;  // nothing tells of it by default
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  E2eServer server_;
};

// No node commands, no window, no dialogue: the log's lines alone.
TEST_F(Journal, ByDefaultHoldsOnlyTheLogsLines) {
  StartQuiet();
  ASSERT_EQ(server_.Station({server_.address(), "G4ABC", "cmd:W", "get:A:README.TXT", "bye"}).exitCode, 0);
  ASSERT_EQ(server_.Stop(), 0);
  const std::string out = server_.Stdout();
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  for (const std::string& line : lines) EXPECT_TRUE(IsLogLine(line)) << line;
  EXPECT_NE(lines[1].find(" G4ABC D A README.TXT size=16 moved=16 "), std::string::npos) << out;
  EXPECT_EQ(server_.Stderr(), "");
}

// journal = full: the console as ever, each station's line tagged with its
// callsign so that no typed line passes for a log line; still no window.
TEST_F(Journal, FullBringsBackTheConsoleTaggedAndWithoutTheWindow) {
  std::string error;
  ASSERT_TRUE(server_.Start(error)) << error;
  const std::string fake = "2027-01-02T03:13:29Z W1AW disconnected";
  ASSERT_EQ(server_.Station({server_.address(), "G4ABC", "get:A:README.TXT", "bye"}).exitCode, 0);
  // The station tool gives up (exit code 3) after the server's "what?".
  ASSERT_EQ(server_.Station({server_.address(), "G4ABC", "cmd:" + fake, "bye"}).exitCode, 3);
  ASSERT_EQ(server_.Stop(), 0);
  const std::string out = server_.Stdout();
  EXPECT_NE(out.find("\nCONOK ON\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nG4ABC: Welcome G4ABC to Korvane Test\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nG4ABC: " + fake + "\n"), std::string::npos) << out;
  for (const std::string& line : Lines(out)) {
    EXPECT_FALSE(IsLogLine(line) && line.find("W1AW") != std::string::npos) << "a station's line as a log line";
  }
  EXPECT_EQ(out.find("\u2500"), std::string::npos) << "no frame of the status window: " << out;
  EXPECT_EQ(out.find("Header:"), std::string::npos) << out;
  EXPECT_NE(out.find("G4ABC: Transfer OK"), std::string::npos) << out;
}

// The station after the last, and one silent for the session's limit, leave
// lines that say so; every session has one disconnect, a stop's too.
TEST_F(Journal, ABusyStationGetsALineAndEachSessionOneDisconnectAlsoAtAStop) {
  StartQuiet();
  std::string welcome;
  StationSocket first = server_.Login("G4ABC", welcome);
  ASSERT_NE(welcome.find("Welcome"), std::string::npos) << Escaped(welcome);
  StationSocket second = server_.Connect();
  bool closed = false;
  EXPECT_EQ(Escaped(second.ReadUntilClosed(kWaitMs, closed)), Escaped(kBusyText));
  ASSERT_TRUE(Eventually([&] { return server_.Stdout().find(" refused busy from 127.0.0.1:") != std::string::npos; }))
      << server_.Stdout();
  server_.server.Signal(SIGTERM);
  first.ReadUntilClosed(kWaitMs, closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(server_.server.Wait(kWaitMs), 0);
  const std::string out = server_.Stdout();
  EXPECT_NE(out.find(" refused busy from 127.0.0.1:"), std::string::npos) << out;
  EXPECT_NE(out.find(": every station's place is taken\n"), std::string::npos) << out;
  EXPECT_EQ(Count(out, " G4ABC connected from "), 1u) << out;
  EXPECT_EQ(Count(out, " G4ABC disconnected\n"), 1u) << out;
}

// With several stations at once the station after the last is told busy by
// the process that hands out the stations, and has its line there.
TEST_F(Journal, WithSeveralStationsTheOneAfterTheLastGetsALine) {
  server_.extraNodeLines = {"stations = 2"};
  StartQuiet();
  std::string welcome;
  StationSocket first = server_.Login("G4ABC", welcome);
  ASSERT_NE(welcome.find("Welcome"), std::string::npos) << Escaped(welcome);
  StationSocket second = server_.Login("G4XYZ", welcome);
  ASSERT_NE(welcome.find("Welcome"), std::string::npos) << Escaped(welcome);
  StationSocket third = server_.Connect();
  bool closed = false;
  EXPECT_EQ(Escaped(third.ReadUntilClosed(kWaitMs, closed)), Escaped(kBusyText));
  ASSERT_TRUE(Eventually([&] { return server_.Stdout().find(" refused busy from 127.0.0.1:") != std::string::npos; }))
      << server_.Stdout();
  first.Send("B\r");
  second.Send("B\r");
  first.ReadUntilClosed(kWaitMs, closed);
  second.ReadUntilClosed(kWaitMs, closed);
  EXPECT_EQ(server_.Stop(), 0);
  const std::string out = server_.Stdout();
  for (const std::string& line : Lines(out)) EXPECT_TRUE(IsLogLine(line)) << line;
}

// Faults name what failed, and their files by the whole path; the node's
// "BPQ Code not loaded" stays off the journal.
TEST_F(Journal, ALinkThatCannotStartAndANodeCfgFaultSayWhatFailedWhere) {
  server_.fullJournal = false;
  server_.WriteNodeConfig();
  // The port is held by a listener of the test's own.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server_.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  RunResult run = RunToEnd({server_.ProgramPath(), {}, server_.root, "", "", {}}, server_.root, kWaitMs);
  ::close(taken);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(std::to_string(server_.port)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the station link could not start"), std::string::npos) << run.err;

  WriteFileBytes(server_.programDir + "node.cfg", "link = tcp\nbogus = 1\n");
  run = RunToEnd({server_.ProgramPath(), {}, server_.root, "", "", {}}, server_.root, kWaitMs);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "korvane: " + server_.programDir + "node.cfg line 2: unknown key 'bogus'\n");
}

}  // namespace
}  // namespace korvane::e2e
