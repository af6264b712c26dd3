// SPDX-License-Identifier: GPL-2.0-or-later
// SIGHUP reads node.cfg and korvane.cfg again: a station in session keeps
// what it started with, the next one meets the new configuration, a faulty
// reload keeps all of the old; --stdio keeps SIGHUP as its hang-up.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// Runs a real server against configuration files that each test rewrites in place, signals it with
// SIGHUP, and judges the result from standard error and from what a station then meets. The
// parameterised tests go through twice, with one station at a time and with four at once, on a
// server that SetUp has already started. The order is write the files, signal, wait for the
// reload's message, then connect. The stdio test launches its own process on a socket pair
// instead.
constexpr int kWaitMs = 30000;

// The i / 251 term shifts the sequence by one every 251 bytes, so it does not simply repeat every
// 256: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. A block lost, doubled or swapped in
// transfer therefore shows in the comparison.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

struct Mode {
  const char* name;
  int stations;
};

class Reload : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    // These lines have to be in place before Start; WriteNodeConfig repeats them later, so a
    // rewritten node.cfg keeps the same stations value.
    if (GetParam().stations > 1) {
      server_.extraNodeLines = {"stations = " + std::to_string(GetParam().stations)};
      server_.awaitRegistration = false;
    }
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  // node.cfg anew on the same port, with these lines.
  void WriteNodeConfig(const std::vector<std::string>& lines) {
    std::string text = "link = tcp\nlisten = 127.0.0.1:" + std::to_string(server_.port) + "\n";
    for (const std::string& line : server_.extraNodeLines) text += line + "\n";
    for (const std::string& line : lines) text += line + "\n";
    ASSERT_TRUE(WriteFileBytes(server_.programDir + "node.cfg", text));
  }
  // The name goes on the third line and comes back in the welcome, so a login shows which
  // korvane.cfg is in force.
  void WriteSystemName(const std::string& name) {
    ASSERT_TRUE(WriteFileBytes(server_.programDir + "korvane.cfg",
                               CrLfLines({"1", "10", name, "A," + server_.filesDir + ",Sample files,Y,N",
                                          "U," + server_.uploadDir + ",Uploads,Y,Y", "*", E2eServer::kPrompt})));
  }
  // SIGHUP, then the reload's last line on standard error.
  bool Hangup(const std::string& said) {
    // Measured before the signal, so that the message of an earlier reload cannot satisfy the
    // wait, and a quick answer to this one is not skipped.
    const size_t before = server_.Stderr().size();
    server_.server.Signal(SIGHUP);
    return Eventually([&] { return server_.Stderr().find(said, before) != std::string::npos; }, kWaitMs);
  }
  E2eServer server_;
};

TEST_P(Reload, ATransferEndsWholeUnderTheOldRulesTheNextStationMeetsTheNew) {
  const std::string up = Pattern(64 * 1024);
  WriteFileBytes(server_.root + "/UP.BIN", up);
  ChildProcess uploader;
  ASSERT_TRUE(server_.StartStation(
      uploader, {"--packet-delay", "10", server_.address(), "G4ABC", "put:U:" + server_.root + "/UP.BIN", "bye"},
      "uploader"));
  const std::string arriving = server_.uploadDir + ".korvane~UPLOAD~UP.BIN";
  // The upload has to be under way before the rules change, or the new upload-allow could refuse
  // it at the start. An error from exists counts as not there yet.
  ASSERT_TRUE(Eventually([&] {
    std::error_code ignored;
    return std::filesystem::exists(arriving, ignored);
  })) << "the upload did not get under way";

  // G4ABC, whose upload is running, is not on the new list. Its exit code 0 and the whole file
  // below show that the old rules lasted to the end of its session.
  WriteNodeConfig({"upload-allow = M0NEW"});
  WriteSystemName("Korvane Reloaded");
  if (GetParam().stations > 1) {
    ASSERT_TRUE(Hangup("reload: node.cfg and korvane.cfg read again; the next station gets them")) << server_.Stderr();
  } else {
    server_.server.Signal(SIGHUP);  // one station at a time: read once this session is over
  }
  EXPECT_EQ(uploader.Wait(kWaitMs), 0) << "the upload under way ends as it began";
  EXPECT_EQ(ReadFileBytes(server_.uploadDir + "UP.BIN"), up);
  EXPECT_TRUE(server_.server.Running()) << "SIGHUP does not end the server";

  std::string welcome;
  StationSocket next = server_.LoginWhenFree("G4ABC", welcome);
  EXPECT_NE(welcome.find("Welcome G4ABC to Korvane Reloaded"), std::string::npos) << Escaped(welcome);
  next.Send("U U TWO.BIN\r");
  // The refusal is followed by a prompt, so the station stays in session and can still say B.
  EXPECT_EQ(Escaped(next.ReadUntil(PromptFrame(), kWaitMs)),
            Escaped("\r\rUploads are not open to G4ABC !!\r" + PromptFrame()));
  // With one station at a time the message was not awaited above. It must be there by now, since
  // the new name in the welcome comes from that reload.
  EXPECT_NE(server_.Stderr().find("korvane: reload: node.cfg and korvane.cfg read again"), std::string::npos);
  next.Send("B\r");
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_P(Reload, AFaultyFileKeepsTheWholeRunningConfigurationAndSaysWhere) {
  // The upload-allow line is valid and stands before the faulty one, so a reload that applied
  // lines as it read them would be caught by the upload below.
  WriteNodeConfig({"upload-allow = M0NEW", "deny = TOOLONGCALL"});
  WriteSystemName("Korvane Reloaded");
  ASSERT_TRUE(Hangup("reload: nothing changed: the running configuration stays")) << server_.Stderr();
  const std::string said = server_.Stderr();
  const int line = GetParam().stations > 1 ? 5 : 4;
  EXPECT_NE(said.find("korvane: reload: " + server_.programDir + "node.cfg line " + std::to_string(line) + ": 'TOOLONGCALL' can match no callsign"),
            std::string::npos)
      << said;
  std::string welcome;
  StationSocket station = server_.LoginWhenFree("G4ABC", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC"))) << "korvane.cfg's new name is not taken either";
  station.Send("U U NEW.BIN\r");
  EXPECT_NE(station.ReadUntil("Ready to receive file\r", kWaitMs).find("Ready to receive file\r"), std::string::npos)
      << "nor node.cfg's new rules";
  station.Close();
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_P(Reload, KeysThatNeedTheLinkOpenedAnewAreSaidToTakeEffectAtTheNextStart) {
  const int other = FreeLoopbackPort();
  // Written directly, because WriteNodeConfig would keep the port and the stations line. Three
  // stations differ from both modes, 1 and 4, so each run sees a change.
  std::string text = "link = tcp\nlisten = 127.0.0.1:" + std::to_string(other) + "\nstations = 3\n";
  ASSERT_TRUE(WriteFileBytes(server_.programDir + "node.cfg", text));
  ASSERT_TRUE(Hangup("reload: node.cfg and korvane.cfg read again")) << server_.Stderr();
  const std::string said = server_.Stderr();
  EXPECT_NE(said.find("korvane: reload: node.cfg listen changed; that takes effect at the next start"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("korvane: reload: node.cfg stations changed; that takes effect at the next start"),
            std::string::npos)
      << said;
  std::string welcome;
  StationSocket station = server_.LoginWhenFree("G4ABC", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC"))) << "still on its port";
  station.Send("B\r");
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_P(Reload, AddressRulesOfTheTcpLinkTakeEffectForTheNextConnection) {
  WriteNodeConfig({"allow-from = 127.0.0.2/32"});
  ASSERT_TRUE(Hangup("reload: node.cfg and korvane.cfg read again")) << server_.Stderr();
  StationSocket refused;
  ASSERT_TRUE(refused.Connect(server_.port, "127.0.0.1"));
  bool closed = false;
  // The connection itself succeeds; the rule shows in the server closing it without a single byte,
  // not even the login prompt.
  EXPECT_EQ(Escaped(refused.ReadUntilClosed(kWaitMs, closed)), "");
  EXPECT_TRUE(closed);
  StationSocket allowed;
  ASSERT_TRUE(allowed.Connect(server_.port, "127.0.0.2"));
  EXPECT_EQ(Escaped(allowed.ReadUntil(kLoginPrompt, kWaitMs)), Escaped(kLoginPrompt));
  EXPECT_EQ(server_.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stations, Reload, ::testing::Values(Mode{"OneAtATime", 1}, Mode{"FourAtOnce", 4}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return info.param.name; });

TEST(ReloadOnStdio, SighupStillEndsTheSessionAsAHangUp) {
  E2eServer server;
  server.WriteStandardFiles();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ChildSpec launch{server.ProgramPath(), {"--stdio", "G4ABC"}, server.root, "", server.root + "/stderr.txt",
                   {}, pair[1], pair[1]};
  std::string error;
  ASSERT_TRUE(server.server.Start(launch, error)) << error;
  ::close(pair[1]);
  std::string got;
  char bytes[256];
  // One read may bring only part of the prompt, so the pieces are gathered. The test's copy of
  // pair[1] is closed above, so if the server dies read returns 0 and the assertion ends the loop
  // instead of blocking.
  while (got.find(PromptFrame()) == std::string::npos) {
    const ssize_t n = ::read(pair[0], bytes, sizeof bytes);
    ASSERT_GT(n, 0) << Escaped(got);
    got.append(bytes, static_cast<size_t>(n));
  }
  // Sent only after the prompt, so the signal meets a session in progress.
  server.server.Signal(SIGHUP);
  EXPECT_EQ(server.server.Wait(kWaitMs), 0);
  ::close(pair[0]);
}

}  // namespace
}  // namespace korvane::e2e
