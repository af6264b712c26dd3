// SPDX-License-Identifier: GPL-2.0-or-later
// A server killed outright during an upload (kill -9, a power cut): the
// part never shows under its name, and the next start clears it away.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// Starts a slow upload, kills the server's children and then the server with SIGKILL, and looks at
// the upload directory before and after a second start on the same tree. The run is done with one
// station and with four. ArrivingPart serves both to pick the moment for the kill and to find what
// it left.
constexpr int kWaitMs = 30000;

// Any regular file of at least 4096 bytes counts, whatever its name; a directory that cannot be
// opened gives false.
bool ArrivingPart(const std::string& dir) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    if (entry.is_regular_file(ignored) && entry.file_size(ignored) >= 4096) return true;
  }
  return false;
}

// As a power cut would: the processes that serve the stations first, so
// none is left to end its session.
void KillStationProcesses(pid_t server) {
  // The kernel lists here the children of the main thread, whose thread id equals the process id.
  const std::string path = "/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children";
  std::istringstream children(ReadFileBytes(path).value_or(""));
  for (pid_t child; children >> child;) ::kill(child, SIGKILL);
}

class KilledUpload : public ::testing::TestWithParam<int> {};

TEST_P(KilledUpload, LeavesNoFileUnderItsNameAndNoPartAfterTheNextStart) {
  E2eServer server;
  server.WriteStandardFiles();
  const int stations = GetParam();
  if (stations > 1) {
    server.extraNodeLines = {"stations = " + std::to_string(stations)};
    server.awaitRegistration = false;
  }
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  // A megabyte, sent with a packet delay, keeps the upload under way while the directory is
  // polled.
  WriteFileBytes(server.root + "/UP.BIN", std::string(1 << 20, 'k'));
  ChildProcess station;
  ASSERT_TRUE(server.StartStation(
      station, {"--packet-delay", "20", server.address(), "G4ABC", "put:U:" + server.root + "/UP.BIN", "bye"},
      "station"));
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!ArrivingPart(server.uploadDir) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ArrivingPart(server.uploadDir)) << "the upload did not get under way";

  // The children go first because their ids are read through the server's /proc entry, which
  // vanishes with it.
  KillStationProcesses(server.server.pid());
  EXPECT_EQ(server.server.StopWith(SIGKILL, kWaitMs), 128 + SIGKILL);
  EXPECT_NE(station.Wait(kWaitMs), 0) << "the station was not cut off";
  EXPECT_FALSE(std::filesystem::exists(server.uploadDir + "UP.BIN"));
  // Without this check the empty listing after the restart could pass with nothing to clear away.
  EXPECT_TRUE(ArrivingPart(server.uploadDir)) << "the killed server's part is there until the next start";

  ASSERT_TRUE(server.Start(error)) << error;
  EXPECT_EQ(E2eServer::FilesIn(server.uploadDir), std::vector<std::string>{}) << "a part was left";
  EXPECT_EQ(server.Stop(kWaitMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Stations, KilledUpload, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("OneStation") : std::string("FourStations");
                         });

}  // namespace
}  // namespace korvane::e2e
