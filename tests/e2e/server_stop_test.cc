// SPDX-License-Identifier: GPL-2.0-or-later
// Stop requests by signal: idle, with a station at the prompt, during transfers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/e2e/e2e_server.h"
#include "tools/korvane-station/yapp_packet.h"
#include "tools/korvane-station/yapp_receiver.h"

namespace korvane::e2e {
namespace {

using station::Outcome;
using station::Packet;
using station::PacketParser;
using station::YappReceiver;

constexpr int kStopMs = 20000;

// Byte i is i * 13 cut to eight bits, so byte 20 is 260 - 256 = 4.
std::string Data(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13);
  return bytes;
}

// Waits, bounded, until the condition holds.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = 20000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Each test has its own server and tree. A failed ASSERT in SetUp keeps the test's body from
// running, so the bodies can count on a server that is ready.
class ServerStop : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  E2eServer server_;
};

TEST_F(ServerStop, SigtermWhileIdleEndsWithExitZeroAfterWithdrawing) {
  EXPECT_EQ(server_.server.StopWith(SIGTERM, kStopMs), 0);
  // The counterpart of the "CONOK ON" that Start waited for, so the registration was there before
  // it was withdrawn.
  EXPECT_NE(server_.Stdout().find("CONOK OFF"), std::string::npos) << server_.Stdout();
  EXPECT_EQ(server_.Stderr(), "");
}

// SIGHUP reloads the configuration instead (reload_test.cc).
TEST_F(ServerStop, SigintStopsItAsWellSighupDoesNot) {
  EXPECT_EQ(server_.server.StopWith(SIGINT, kStopMs), 0);
  std::string error;
  ASSERT_TRUE(server_.Start(error)) << error;
  server_.server.Signal(SIGHUP);
  EXPECT_TRUE(Eventually([&] { return server_.Stderr().find("reload: ") != std::string::npos; }));
  EXPECT_TRUE(server_.server.Running());
  EXPECT_EQ(server_.server.StopWith(SIGTERM, kStopMs), 0);
}

TEST_F(ServerStop, SigtermWithAStationAtThePromptDisconnectsIt) {
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  ASSERT_NE(welcome.find("Welcome"), std::string::npos);
  // Signal and not Stop, which would also wait for the server's end: the station has to read its
  // connection until the close first.
  server_.server.Signal(SIGTERM);
  bool closed = false;
  station.ReadUntilClosed(kStopMs, closed);
  EXPECT_TRUE(closed) << "the station was not disconnected";
  EXPECT_EQ(server_.server.Wait(kStopMs), 0);
}

TEST_F(ServerStop, SigtermDuringAnUploadLeavesNoPartialFile) {
  std::string local = server_.root + "/UP.BIN";
  // The size and the packet delay keep the upload running long enough for the signal to fall in
  // the middle of it.
  WriteFileBytes(local, Data(1 << 20));
  ChildProcess station;
  ASSERT_TRUE(server_.StartStation(
      station, {"--packet-delay", "20", server_.address(), "G4ABC", "put:U:" + local, "bye"}, "station"));
  // Under way once the server has stored some of it, in the hidden file that
  // takes an upload until it is whole.
  std::string arriving = server_.uploadDir + ".korvane~UPLOAD~UP.BIN";
  ASSERT_TRUE(Eventually([&] {
    std::error_code ignored;
    return std::filesystem::exists(arriving) && std::filesystem::file_size(arriving, ignored) >= 4096;
  })) << "the upload did not get under way";
  EXPECT_FALSE(std::filesystem::exists(server_.uploadDir + "UP.BIN")) << "a part under the final name";

  EXPECT_EQ(server_.Stop(kStopMs), 0);
  std::optional<int> stationCode = station.Wait(kStopMs);
  EXPECT_EQ(stationCode, 4) << ReadFileBytes(server_.root + "/station.err").value_or("");
  // FilesIn lists hidden names too, so this covers the arriving file as well as the final one.
  EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), std::vector<std::string>{});
}

// A stop tells the station why the transfer ends, waits for no answer, and
// disconnects it.
TEST_F(ServerStop, SigtermDuringADownloadTellsTheStationWhyAndDisconnects) {
  WriteFileBytes(server_.filesDir + "BIG.BIN", Data(1 << 20));
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  ASSERT_TRUE(station.Send("D A BIG.BIN\r"));

  // A slow station: small reads with pauses, answering as a YAPP receiver.
  uint64_t stored = 0;
  YappReceiver receiver([&](std::string_view data) {
    stored += data.size();
    return true;
  });
  PacketParser parser;
  Outcome outcome = Outcome::kGoing;
  bool signalled = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!station.closed() && std::chrono::steady_clock::now() < until) {
    std::string chunk = station.ReadChunk(1024, 100);
    for (size_t i = 0; i < chunk.size() && outcome == Outcome::kGoing; ++i) {
      if (std::optional<Packet> packet = parser.Feed(static_cast<uint8_t>(chunk[i]))) {
        std::string reply;
        outcome = receiver.OnPacket(*packet, reply);
        if (!reply.empty()) station.Send(reply);
      }
    }
    if (!signalled && stored >= 16 * 1024) {
      server_.server.Signal(SIGTERM);
      signalled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(signalled) << "the download did not get under way";
  EXPECT_TRUE(station.closed()) << "the station was not disconnected";
  EXPECT_EQ(outcome, Outcome::kFailed) << receiver.error();
  EXPECT_EQ(receiver.error(), "the server cancelled the transfer: Server is stopping");
  EXPECT_LT(stored, 1u << 20);
  EXPECT_EQ(server_.server.Wait(kStopMs), 0);
}

// How the server runs, and which YAPP it speaks.
struct StopMode {
  const char* name;
  enum Process { kOneProcess, kStationsAtOnce, kStdio } process;
  bool extended;
};

class StopDuringAnUpload : public ::testing::TestWithParam<StopMode> {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    const StopMode& mode = GetParam();
    server_.extraNodeLines = {mode.extended ? "yapp = extended" : "yapp = plain"};
    if (mode.process == StopMode::kStationsAtOnce) {
      server_.extraNodeLines.push_back("stations = 2");
      server_.awaitRegistration = false;
    }
  }

  // The station at its first prompt, in the mode's way.
  bool Connect(StationSocket& station, std::string& error) {
    if (GetParam().process != StopMode::kStdio) {
      if (!server_.Start(error)) return false;
      std::string welcome;
      station = server_.Login("G4ABC", welcome);
      return welcome.ends_with(PromptFrame());
    }
    server_.WriteNodeConfig();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    ChildSpec launch{server_.ProgramPath(), {"--stdio", "G4ABC"}, server_.root, server_.root + "/stdout.txt",
                     server_.root + "/stderr.txt", {}, pair[1], pair[1]};
    const bool started = server_.server.Start(launch, error);
    ::close(pair[1]);
    station.Adopt(pair[0]);
    return started && station.ReadUntil(PromptFrame(), kStopMs).ends_with(PromptFrame());
  }

  // Where the mode writes the transfer log's lines.
  std::string Log() const { return GetParam().process == StopMode::kStdio ? server_.Stderr() : server_.Stdout(); }

  E2eServer server_;
};

// A stop during an upload sends the station a cancel with the reason and
// disconnects it; the log says it was stopped. What came stays for a
// resume in extended YAPP only: the station was told, and can go on after
// the restart.
TEST_P(StopDuringAnUpload, TellsTheStationLogsItAndKeepsTheDataOnlyInExtendedYapp) {
  StationSocket station;
  std::string error;
  ASSERT_TRUE(Connect(station, error)) << error;
  ASSERT_TRUE(station.Send("U U UP.BIN\r"));
  ASSERT_TRUE(station.ReadUntil("Ready to receive file\r", kStopMs).ends_with("Ready to receive file\r"));
  ASSERT_TRUE(station.Send("\x05\x01"));
  ASSERT_TRUE(station.ReadUntil("\x06\x01", kStopMs).ends_with("\x06\x01"));
  ASSERT_TRUE(station.Send(std::string("\x01\x0EUP.BIN\0" "100000\0", 16)));
  ASSERT_TRUE(station.ReadUntil("\x06\x02", kStopMs).ends_with("\x06\x02"));
  // Under way once the first 64 KiB are stored (the data are written in
  // blocks of that size).
  for (int i = 0; i < 260; ++i) ASSERT_TRUE(station.Send(std::string("\x02\x00", 2) + Data(256)));
  const std::string arriving = server_.uploadDir + ".korvane~UPLOAD~UP.BIN";
  ASSERT_TRUE(Eventually([&] {
    std::error_code ignored;
    return std::filesystem::exists(arriving) && std::filesystem::file_size(arriving, ignored) >= 65536;
  })) << "the upload did not get under way";

  server_.server.Signal(SIGTERM);
  bool closed = false;
  const std::string after = station.ReadUntilClosed(kStopMs, closed);
  EXPECT_TRUE(closed) << "the station was not disconnected";
  EXPECT_EQ(after, "\x18\x12Server is stopping") << Escaped(after);
  EXPECT_EQ(server_.server.Wait(kStopMs), 0);
  const std::vector<std::string> kept =
      GetParam().extended ? std::vector<std::string>{".korvane~P.100000.G4ABC~UP.BIN"} : std::vector<std::string>{};
  EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), kept);
  const std::string log = Log();
  EXPECT_NE(log.find("G4ABC U U UP.BIN size=100000 moved="), std::string::npos) << log;
  EXPECT_NE(log.find(" result=stopped\n"), std::string::npos) << log;
  // One disconnect for the one session, whoever ended it.
  size_t disconnects = 0;
  for (size_t at = log.find(" G4ABC disconnected\n"); at != std::string::npos; at = log.find(" G4ABC disconnected\n", at + 1)) {
    ++disconnects;
  }
  EXPECT_EQ(disconnects, 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StopDuringAnUpload,
    ::testing::Values(StopMode{"OneProcessExtended", StopMode::kOneProcess, true},
                      StopMode{"OneProcessPlain", StopMode::kOneProcess, false},
                      StopMode{"StationsAtOnceExtended", StopMode::kStationsAtOnce, true},
                      StopMode{"StationsAtOncePlain", StopMode::kStationsAtOnce, false},
                      StopMode{"StdioExtended", StopMode::kStdio, true},
                      StopMode{"StdioPlain", StopMode::kStdio, false}),
    [](const ::testing::TestParamInfo<StopMode>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::e2e
