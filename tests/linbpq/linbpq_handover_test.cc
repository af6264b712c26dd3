// SPDX-License-Identifier: GPL-2.0-or-later
// LinBPQ handing a user to the server over TCP: the callsign and CR LF
// first, every CR passed on as CR LF, the TRANS path raw the other way.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/e2e_server.h"
#include "tests/linbpq/linbpq_node.h"

namespace korvane::testing {
namespace {

// A file of line ends in every arrangement, and every other byte value.
std::string LineEndBytes() {
  std::string bytes;
  const char* pieces[] = {"\r", "\n", "\r\n", "\n\r", "\r\r", "\n\n", "\r\n\n", "\r\r\n"};
  for (int round = 0; round < 40; ++round) {
    for (const char* piece : pieces) bytes += piece;
    bytes.push_back(static_cast<char>(round * 7));
  }
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r";
}

class LinbpqHandover : public ::testing::Test {
 protected:
  void StartServer(const std::vector<std::string>& nodeLines) {
    server.extraNodeLines = nodeLines;
    server.WriteStandardFiles();
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    std::filesystem::create_directories(localDir);
    e2e::WriteFileBytes(localDir + "LINES.BIN", bytes);
  }

  e2e::E2eServer server;
  std::string localDir = server.root + "/local/";
  const std::string bytes = LineEndBytes();
};

TEST_F(LinbpqHandover, WithLfAfterCrDroppedAFileOfCrAndLfGoesUpAndComesDownIntact) {
  StartServer({"lf-after-cr = drop"});
  LinbpqNode node(server.port);
  e2e::RunResult run =
      server.Station({node.Address(), "G8BPQ-5", "put:U:" + localDir + "LINES.BIN", "get:U:LINES.BIN", "bye"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Welcome G8BPQ to"), std::string::npos) << run.out;
  EXPECT_EQ(e2e::ReadFileBytes(server.uploadDir + "LINES.BIN"), bytes);
  EXPECT_EQ(e2e::ReadFileBytes(server.downloadDir + "LINES.BIN"), bytes);
  EXPECT_EQ(node.ToApplication().substr(0, 9), "G8BPQ-5\r\n");
}

TEST_F(LinbpqHandover, WithoutItTheNodesLfsCorruptTheUpload) {
  StartServer({});
  LinbpqNode node(server.port);
  server.Station({node.Address(), "G8BPQ-5", "put:U:" + localDir + "LINES.BIN", "bye"}, 60000);
  EXPECT_NE(e2e::ReadFileBytes(server.uploadDir + "LINES.BIN"), std::optional<std::string>(bytes));
}

}  // namespace
}  // namespace korvane::testing
