// The YAPP extensions (checksums, resume, the file's date) between the real
// server and korvane-station, and transfers broken on purpose on the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/breaking_station.h"
#include "tests/e2e/e2e_server.h"
#include "tests/e2e/file_bytes.h"

namespace korvane::e2e {
namespace {

using station::Outcome;

constexpr size_t kBig = 100 * 1024;
constexpr uint64_t kHalf = kBig / 2;

class YappOverTcp : public ::testing::Test {
 protected:
  // yapp: the node.cfg setting; nothing for the default.
  explicit YappOverTcp(const char* yapp) {
    if (yapp != nullptr) server_.extraNodeLines = {std::string("yapp = ") + yapp};
  }

  void SetUp() override {
    server_.WriteStandardFiles();
    std::filesystem::create_directories(localDir_);
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  // A station run as callsign with the options before the address.
  RunResult Run(std::vector<std::string> options, const std::string& callsign, const std::vector<std::string>& commands) {
    options.push_back(server_.address());
    options.push_back(callsign);
    options.insert(options.end(), commands.begin(), commands.end());
    options.push_back("bye");
    return server_.Station(options);
  }

  E2eServer server_;
  std::string localDir_ = server_.root + "/local/";
};

class PlainYapp : public YappOverTcp {
 protected:
  PlainYapp() : YappOverTcp(nullptr) {}
};

TEST_F(PlainYapp, AStationAskingForTheExtensionsGetsPlainYapp) {
  std::string big = Pattern(kBig);
  WriteFileBytes(server_.filesDir + "BIG.BIN", big);
  BrokenTransfer down = BreakDownload(server_, "G4ABC", "A", "BIG.BIN", localDir_ + "BIG.BIN", {});
  EXPECT_EQ(down.outcome, Outcome::kDone) << down.error;
  EXPECT_FALSE(down.date);
  EXPECT_FALSE(down.checksums);
  BrokenTransfer up = BreakUpload(server_, "G4ABC", "U", "DATED.BIN", big, {});
  EXPECT_EQ(up.outcome, Outcome::kDone) << up.error;
  EXPECT_FALSE(up.checksums);  // the date field is offered and not taken up
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "DATED.BIN"), big));

  // An undated header offers no resume: the whole file replaces the local part.
  WriteFileBytes(server_.downloadDir + "BIG.BIN", big.substr(0, kHalf));
  WriteFileBytes(localDir_ + "UP.BIN", big);
  RunResult run = Run({"--yapp-c", "--resume"}, "G4ABC", {"get:A:BIG.BIN", "put:U:" + localDir_ + "UP.BIN"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.downloadDir + "BIG.BIN"), big));
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "UP.BIN"), big));
}

}  // namespace
}  // namespace korvane::e2e
