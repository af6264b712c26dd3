// SPDX-License-Identifier: GPL-2.0-or-later
// Stop requests by signal: idle, with a station at the prompt, during transfers.
#include <gtest/gtest.h>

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
  EXPECT_NE(server_.Stdout().find("CONOK OFF"), std::string::npos) << server_.Stdout();
  EXPECT_EQ(server_.Stderr(), "");
}

TEST_F(ServerStop, SigintAndSighupStopItAsWell) {
  EXPECT_EQ(server_.server.StopWith(SIGINT, kStopMs), 0);
  std::string error;
  ASSERT_TRUE(server_.Start(error)) << error;
  EXPECT_EQ(server_.server.StopWith(SIGHUP, kStopMs), 0);
}

TEST_F(ServerStop, SigtermWithAStationAtThePromptDisconnectsIt) {
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  ASSERT_NE(welcome.find("Welcome"), std::string::npos);
  server_.server.Signal(SIGTERM);
  bool closed = false;
  station.ReadUntilClosed(kStopMs, closed);
  EXPECT_TRUE(closed) << "the station was not disconnected";
  EXPECT_EQ(server_.server.Wait(kStopMs), 0);
}

TEST_F(ServerStop, SigtermDuringAnUploadLeavesNoPartialFile) {
  std::string local = server_.root + "/UP.BIN";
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
  EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), std::vector<std::string>{});
}

// A stop counts as the station gone: the transfer ends at once, without a
// cancel, and the station is disconnected.
TEST_F(ServerStop, SigtermDuringADownloadEndsItWithoutACancelAndDisconnects) {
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
  EXPECT_EQ(outcome, Outcome::kGoing) << receiver.error();
  EXPECT_EQ(receiver.error(), "");
  EXPECT_LT(stored, 1u << 20);
  EXPECT_EQ(server_.server.Wait(kStopMs), 0);
}

}  // namespace
}  // namespace korvane::e2e
