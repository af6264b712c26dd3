// SPDX-License-Identifier: GPL-2.0-or-later
// An area directory swapped for a link to elsewhere while the real server
// runs (by whoever may write its parent) is not followed: the server goes
// on with the directory it opened at its start, with one station and with
// a process per station.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;

class SwappedArea : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    server_.extraNodeLines = {"stations = " + std::to_string(GetParam())};
    server_.awaitRegistration = GetParam() == 1;
    server_.WriteStandardFiles();
    fs::create_directories(elsewhere_);
    WriteFileBytes(elsewhere_ + "/SECRET.TXT", "not for stations\n");
    WriteFileBytes(server_.root + "/UP.TXT", "uploaded\n");
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  // The area's directory moves aside and its name becomes a link.
  void Swap(const std::string& dir) {
    const std::string name = dir.substr(0, dir.size() - 1);
    fs::rename(name, name + ".moved");
    fs::create_directory_symlink(elsewhere_, name);
  }

  E2eServer server_;
  std::string elsewhere_ = server_.root + "/elsewhere";
};

TEST_P(SwappedArea, IsNotFollowedForListingsDownloadsOrUploads) {
  Swap(server_.filesDir);
  Swap(server_.uploadDir);
  RunResult run = server_.Station({server_.address(), "G4ABC", "cmd:W A", "get:A:README.TXT",
                                   "put:U:" + server_.root + "/UP.TXT", "cmd:W U", "bye"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("README.TXT"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("SECRET.TXT"), std::string::npos) << "not listed\n" << run.out;
  RunResult secret = server_.Station({server_.address(), "G4ABC", "get:A:SECRET.TXT", "bye"});
  EXPECT_EQ(secret.exitCode, 3) << secret.err;
  EXPECT_NE(secret.err.find("File 'SECRET.TXT' not found !!"), std::string::npos) << secret.err;
  EXPECT_EQ(ReadFileBytes(server_.downloadDir + "README.TXT"), "Read me first.\r\n");
  EXPECT_FALSE(fs::exists(server_.downloadDir + "SECRET.TXT"));
  EXPECT_EQ(ReadFileBytes(server_.root + "/upload.moved/UP.TXT"), "uploaded\n") << "the upload went to the area";
  EXPECT_EQ(E2eServer::FilesIn(elsewhere_), std::vector<std::string>{"SECRET.TXT"}) << "and nothing elsewhere";
}

INSTANTIATE_TEST_SUITE_P(Stations, SwappedArea, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("OneProcess") : std::string("ProcessPerStation");
                         });

}  // namespace
}  // namespace korvane::e2e
