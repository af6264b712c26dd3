// SPDX-License-Identifier: GPL-2.0-or-later
// What a broken upload left survives a link lost right after the server's
// resume answer, however the server runs: one process, a process per
// station under the dispatcher, or one station on standard input.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/breaking_station.h"
#include "tests/e2e/e2e_server.h"
#include "tests/e2e/file_bytes.h"

namespace korvane::e2e {
namespace {

using station::Outcome;

constexpr size_t kBig = 100 * 1024;
constexpr uint64_t kHalf = kBig / 2;
constexpr int kWaitMs = 30000;

// The hidden files of the upload area whose names hold the text.
std::vector<std::string> Hidden(const E2eServer& server, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(server.uploadDir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".korvane~", 0) == 0 && name.find(part) != std::string::npos) found.push_back(name);
  }
  return found;
}

const std::string kKept = ".korvane~P.102400.G4ABC~BIG.BIN";

// Once the server is done with an upload its arriving file is gone; the
// kept data then tell what it made of the break.
void ExpectKeptOnceDone(const E2eServer& server, uint64_t bytes) {
  EXPECT_TRUE(Eventually([&] { return Hidden(server, "~UPLOAD~").empty(); }, kWaitMs));
  EXPECT_EQ(Hidden(server, "~P."), std::vector<std::string>{kKept}) << server.Stderr();
  EXPECT_EQ(ReadFileBytes(server.uploadDir + kKept).value_or("").size(), bytes);
}

class OverTcp : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    server_.extraNodeLines = {"yapp = extended", "stations = " + std::to_string(GetParam())};
    server_.awaitRegistration = GetParam() == 1;
    server_.WriteStandardFiles();
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  E2eServer server_;
};

TEST_P(OverTcp, KeptDataSurviveALinkLostRightAfterTheResumeAnswer) {
  const std::string big = Pattern(kBig);
  BrokenTransfer broken = BreakUpload(server_, "G4ABC", "U", "BIG.BIN", big, Breakage{kHalf, std::nullopt});
  ASSERT_EQ(broken.outcome, Outcome::kGoing) << broken.error;
  ExpectKeptOnceDone(server_, kHalf);

  // The resume answer comes, and the link goes before any data.
  BrokenTransfer lost = BreakUpload(server_, "G4ABC", "U", "BIG.BIN", big, Breakage{kHalf, std::nullopt});
  ASSERT_EQ(lost.resumedAt, kHalf) << lost.error;
  ExpectKeptOnceDone(server_, kHalf);

  BrokenTransfer whole = BreakUpload(server_, "G4ABC", "U", "BIG.BIN", big, Breakage{});
  EXPECT_EQ(whole.outcome, Outcome::kDone) << whole.error;
  EXPECT_EQ(whole.resumedAt, kHalf);
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "BIG.BIN"), big));
}

INSTANTIATE_TEST_SUITE_P(Stations, OverTcp, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("OneProcess") : std::string("ProcessPerStation");
                         });

// korvane --stdio G4ABC on one end of a socket pair; the station on the other.
class OnStdio : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.extraNodeLines = {"yapp = extended"};
    server_.WriteStandardFiles();
    server_.WriteNodeConfig();
  }

  // One session of its own process, at its prompt; false when it did not come.
  bool Start(ChildProcess& process, StationSocket& link) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    ChildSpec launch{server_.ProgramPath(), {"--stdio", "G4ABC"}, server_.root, "", server_.root + "/stderr.txt",
                     {}, pair[1], pair[1]};
    std::string error;
    const bool started = process.Start(launch, error);
    ::close(pair[1]);
    link.Adopt(pair[0]);
    return started && link.ReadUntil(PromptFrame(), kWaitMs).find(PromptFrame()) != std::string::npos;
  }

  // One upload in a process of its own, run to the process's end.
  BrokenTransfer Upload(const std::string& bytes, const Breakage& breakage) {
    ChildProcess process;
    StationSocket link;
    if (!Start(process, link)) {
      BrokenTransfer failed;
      failed.outcome = Outcome::kFailed;
      failed.error = "the server did not start";
      return failed;
    }
    BrokenTransfer result = BreakUpload(link, "U", "BIG.BIN", bytes, breakage);
    if (result.outcome == Outcome::kDone) link.Send("B\r");
    link.Close();
    if (process.Wait(kWaitMs) != 0) result.error += " (the server did not end well)";
    return result;
  }

  E2eServer server_;
};

TEST_F(OnStdio, KeptDataSurviveALinkLostRightAfterTheResumeAnswer) {
  const std::string big = Pattern(kBig);
  BrokenTransfer broken = Upload(big, Breakage{kHalf, std::nullopt});
  ASSERT_EQ(broken.outcome, Outcome::kGoing) << broken.error;
  ExpectKeptOnceDone(server_, kHalf);

  BrokenTransfer lost = Upload(big, Breakage{kHalf, std::nullopt});
  ASSERT_EQ(lost.resumedAt, kHalf) << lost.error;
  EXPECT_EQ(lost.error, "");
  ExpectKeptOnceDone(server_, kHalf);

  BrokenTransfer whole = Upload(big, Breakage{});
  EXPECT_EQ(whole.outcome, Outcome::kDone) << whole.error;
  EXPECT_EQ(whole.resumedAt, kHalf);
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "BIG.BIN"), big));
}

}  // namespace
}  // namespace korvane::e2e
