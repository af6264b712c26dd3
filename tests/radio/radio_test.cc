// SPDX-License-Identifier: GPL-2.0-or-later
// Korvane on the air: the real server registered on Dire Wolf TNC B, a
// station on TNC A, the two TNCs wired by software audio (radio_bench.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/e2e_server.h"
#include "tests/radio/agw_client_bridge.h"
#include "tests/radio/radio_bench_setup.h"

namespace korvane::testing {
namespace {

// Runs one scripted session in which a station fetches a binary file and sends back its reversed
// copy, then compares digests of source and result for each. The bench has to come up first,
// because its ports go to the server and to the bridge the station connects through.
std::string Sha256(const std::string& path) { return Shell("sha256sum < '" + path + "'").substr(0, 64); }

TEST(Radio, AStationOnTheAirRunsWDownloadsUploadsAndSaysBye) {
  RadioBench bench;
  std::string output;
  ASSERT_TRUE(bench.Up(9600, output)) << output;

  e2e::E2eServer server;
  server.WriteStandardFiles();
  std::string small;
  // 37 is odd, so every 256 bytes run through all byte values, control codes included. The i / 256
  // term shifts each block by one: byte 0 is 0, byte 256 is 1.
  for (int i = 0; i < 1500; ++i) small.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
  e2e::WriteFileBytes(server.filesDir + "SMALL.BIN", small);
  const std::string localDir = server.root + "/local/";
  std::filesystem::create_directories(localDir);
  // Reversed so that the upload differs from the download and a mix-up of the two shows in the
  // digests.
  std::string upload = small;
  std::reverse(upload.begin(), upload.end());
  e2e::WriteFileBytes(localDir + "UP.BIN", upload);
  std::string error;
  ASSERT_TRUE(StartOnTnc(server, bench.portB, error)) << error;

  AgwClientBridge station(static_cast<uint16_t>(bench.portA), "KORVAN");
  e2e::RunResult run = server.Station(
      {"--timeout", "60", station.Address(), "BENCHC", "cmd:W", "get:A:SMALL.BIN", "put:U:" + localDir + "UP.BIN",
       "bye"},
      150000);
  // Not fatal, so the checks below still tell how far a failed session came.
  EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << station.Log() << server.Stderr() << bench.Logs();
  EXPECT_NE(run.out.find("Welcome BENCHC to Korvane Test"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Sample files"), std::string::npos) << run.out;
  EXPECT_EQ(Sha256(server.downloadDir + "SMALL.BIN"), Sha256(server.filesDir + "SMALL.BIN"));
  EXPECT_EQ(Sha256(server.uploadDir + "UP.BIN"), Sha256(localDir + "UP.BIN"));
  EXPECT_NE(station.Log().find("*** DISCONNECTED From Station KORVAN"), std::string::npos) << station.Log();
  EXPECT_EQ(server.Stop(20000), std::optional<int>(0)) << server.Stderr();
}

}  // namespace
}  // namespace korvane::testing
