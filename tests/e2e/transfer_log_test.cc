// SPDX-License-Identifier: GPL-2.0-or-later
// The transfer log of the real server: its lines on standard output (not a
// terminal here) and in the node.cfg `log` file, which survives rotation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

constexpr int kReplyMs = 10000;

// Whether text matches a pattern where '#' stands for one or more digits
// and '*' for any run of bytes; every other byte stands for itself.
bool Matches(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (Matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (pattern[0] == '#') {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    for (size_t take = digits; take >= 1; --take) {
      if (Matches(pattern.substr(1), text.substr(take))) return true;
    }
    return false;
  }
  return !text.empty() && text[0] == pattern[0] && Matches(pattern.substr(1), text.substr(1));
}

// The log lines of a text, each without its time stamp. A station that
// calls back while the last session ends may be told busy: those refusals
// have lines of their own, which these tests leave out.
std::vector<std::string> LogLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t blank = line.find(' ');
    if (line.find(" - refused busy ") != std::string::npos) continue;
    if (blank != std::string::npos && Matches("#-#-#T#:#:#Z", line.substr(0, blank))) {
      lines.push_back(line.substr(blank + 1));
    }
  }
  return lines;
}

// Each line matches its pattern, in order, and there are no others.
::testing::AssertionResult LinesMatch(const std::vector<std::string>& lines,
                                      const std::vector<std::string>& patterns) {
  std::string all;
  for (const std::string& line : lines) all += "\n  " + line;
  if (lines.size() != patterns.size()) {
    return ::testing::AssertionFailure() << lines.size() << " log lines, want " << patterns.size() << ":" << all;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Matches(patterns[i], lines[i])) {
      return ::testing::AssertionFailure() << "line " << i << " does not match " << patterns[i] << ":" << all;
    }
  }
  return ::testing::AssertionSuccess();
}

const std::string kConnected = "G4ABC connected from 127.0.0.1:#";
const std::string kDisconnected = "G4ABC disconnected";
const std::string kFigures = " seconds=#.# bps=# result=";

class TransferLog : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    server_.extraNodeLines = {"log = transfer.log"};
    WriteFileBytes(server_.root + "/UP.TXT", "Uploaded by the test.\n");
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  std::string LogFile(const std::string& name = "transfer.log") const {
    return ReadFileBytes(server_.programDir + name).value_or("");
  }

  E2eServer server_;
};

TEST_F(TransferLog, ADownloadAndAnUploadGiveTheirLinesInPlaceOfTheWindow) {
  RunResult run = server_.Station(
      {server_.address(), "G4ABC", "get:A:README.TXT", "put:U:" + server_.root + "/UP.TXT", "bye"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(server_.Stop(), 0);
  const std::vector<std::string> want = {
      kConnected,
      "G4ABC D A README.TXT size=16 moved=16" + kFigures + "OK",
      "G4ABC U U UP.TXT size=22 moved=22" + kFigures + "OK",
      kDisconnected,
  };
  const std::string out = server_.Stdout();
  EXPECT_TRUE(LinesMatch(LogLines(out), want)) << out;
  EXPECT_TRUE(LinesMatch(LogLines(LogFile()), want));
  // No rows of the status window, only the dialogue and the log.
  EXPECT_EQ(out.find("YAPP File Transfer Protocol"), std::string::npos) << out;
  EXPECT_EQ(out.find("Header:"), std::string::npos) << out;
  EXPECT_NE(out.find("Transfer OK"), std::string::npos) << out;
}

// Every transfer is followed by a five seconds' pause: a download of 16
// bytes over loopback is done long before it, and its seconds (and so its
// bps) say so.
TEST_F(TransferLog, TheSecondsAndBpsLeaveOutThePauseAfterTheTransfer) {
  ASSERT_EQ(server_.Station({server_.address(), "G4ABC", "get:A:README.TXT", "bye"}).exitCode, 0);
  ASSERT_EQ(server_.Stop(), 0);
  const std::vector<std::string> lines = LogLines(server_.Stdout());
  ASSERT_EQ(lines.size(), 3u) << server_.Stdout();
  const size_t at = lines[1].find(" seconds=");
  ASSERT_NE(at, std::string::npos) << lines[1];
  const double seconds = std::stod(lines[1].substr(at + 9));
  EXPECT_LT(seconds, 4.0) << lines[1];
}

TEST_F(TransferLog, RefusalsSayWhy) {
  WriteFileBytes(server_.uploadDir + "README.TXT", "there already");
  // The station tool gives up (exit code 3) after a refusal.
  EXPECT_EQ(server_.Station({server_.address(), "G4ABC", "cmd:D A NOSUCH.TXT", "bye"}).exitCode, 3);
  EXPECT_EQ(server_.Station({server_.address(), "G4ABC", "cmd:U U README.TXT", "bye"}).exitCode, 3);
  ASSERT_EQ(server_.Stop(), 0);
  EXPECT_TRUE(LinesMatch(LogLines(server_.Stdout()),
                         {kConnected, "G4ABC D A NOSUCH.TXT size=? moved=0" + kFigures + "refused: not found",
                          kDisconnected, kConnected,
                          "G4ABC U U README.TXT size=? moved=0" + kFigures + "refused: already exists",
                          kDisconnected}))
      << server_.Stdout();
}

// A station that has started a download of 16 MiB and has its first data:
// more than the socket buffers hold, so the data phase is still running
// when the station's next bytes arrive.
StationSocket DownloadUnderWay(E2eServer& server) {
  WriteFileBytes(server.filesDir + "BIG.BIN", std::string(16 << 20, 'x'));
  std::string welcome;
  StationSocket station = server.Login("G4ABC", welcome);
  EXPECT_TRUE(station.Send("D A BIG.BIN\r"));
  EXPECT_NE(station.ReadUntil("\x05\x01", kReplyMs).find("\x05\x01"), std::string::npos);
  EXPECT_TRUE(station.Send("\x06\x01"));  // ready to receive
  EXPECT_NE(station.ReadUntil(std::string("\0", 1), kReplyMs).find('\x01'), std::string::npos);
  station.ReadFor(200);  // the rest of the header
  EXPECT_TRUE(station.Send("\x06\x02"));  // send the file
  EXPECT_FALSE(station.ReadChunk(1024, kReplyMs).empty());
  return station;
}

TEST_F(TransferLog, ACancelByTheStationIsLogged) {
  StationSocket station = DownloadUnderWay(server_);
  ASSERT_TRUE(station.Send(std::string("\x18\x00", 2)));  // cancel
  EXPECT_NE(station.ReadUntil("Transfer aborted\r", kReplyMs).find("Transfer aborted\r"), std::string::npos);
  ASSERT_TRUE(station.Send("B\r"));
  bool closed = false;
  station.ReadUntilClosed(kReplyMs, closed);
  ASSERT_EQ(server_.Stop(), 0);
  EXPECT_TRUE(LinesMatch(LogLines(server_.Stdout()),
                         {kConnected, "G4ABC D A BIG.BIN size=16777216 moved=#" + kFigures + "cancelled-by-station",
                          kDisconnected}))
      << server_.Stdout();
}

TEST_F(TransferLog, ALostLinkIsLogged) {
  StationSocket station = DownloadUnderWay(server_);
  station.Close();
  // The next station gets in once the server has let the lost one go.
  std::string welcome;
  StationSocket next = server_.LoginWhenFree("M0XYZ", welcome);
  ASSERT_TRUE(next.Send("B\r"));
  bool closed = false;
  next.ReadUntilClosed(kReplyMs, closed);
  ASSERT_EQ(server_.Stop(), 0);
  EXPECT_TRUE(LinesMatch(LogLines(server_.Stdout()),
                         {kConnected, "G4ABC D A BIG.BIN size=16777216 moved=#" + kFigures + "link-lost",
                          kDisconnected, "M0XYZ connected from 127.0.0.1:#", "M0XYZ disconnected"}))
      << server_.Stdout();
}

// What logrotate does: the file is moved away; the next line makes a new one.
TEST_F(TransferLog, ALogFileMovedAwayIsMadeAnew) {
  ASSERT_EQ(server_.Station({server_.address(), "G4ABC", "get:A:README.TXT", "bye"}).exitCode, 0);
  ASSERT_EQ(std::rename((server_.programDir + "transfer.log").c_str(),
                        (server_.programDir + "transfer.log.1").c_str()),
            0);
  ASSERT_EQ(server_.Station({server_.address(), "M0XYZ", "get:A:README.TXT", "bye"}).exitCode, 0);
  ASSERT_EQ(server_.Stop(), 0);
  const std::string download = "D A README.TXT size=16 moved=16" + kFigures + "OK";
  EXPECT_TRUE(LinesMatch(LogLines(LogFile("transfer.log.1")), {kConnected, "G4ABC " + download, kDisconnected}));
  EXPECT_TRUE(LinesMatch(LogLines(LogFile()),
                         {"M0XYZ connected from 127.0.0.1:#", "M0XYZ " + download, "M0XYZ disconnected"}));
}

// The lines of standard error that speak of the log file, with node.cfg
// named by its whole path as ever, shown as @.
std::vector<std::string> LogFileWords(const std::string& err, const std::string& programDir) {
  std::vector<std::string> words;
  std::istringstream in(err);
  const std::string lead = "korvane: " + programDir + "node.cfg: log: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(lead, 0) == 0) words.push_back("korvane: @node.cfg: log: " + line.substr(lead.size()));
  }
  return words;
}

// The log file with one station or several: opened and checked once, at
// start, and a file that stops taking lines is told of once, and again once
// it takes them.
class LogFileOf : public ::testing::TestWithParam<int> {
 protected:
  bool Start(const std::string& log) {
    server_.WriteStandardFiles();
    server_.extraNodeLines = {"log = " + log, "stations = " + std::to_string(GetParam())};
    server_.awaitRegistration = GetParam() == 1;
    std::string error;
    const bool started = server_.Start(error);
    EXPECT_TRUE(started) << error;
    return started;
  }
  // One station's session with a download; true when it went well.
  bool Serve(const std::string& callsign) {
    return server_.Station({server_.address(), callsign, "get:A:README.TXT", "bye"}).exitCode == 0;
  }

  E2eServer server_;
};

TEST_P(LogFileOf, AFileThatStopsTakingLinesIsToldOfOnceAndAgainOnceItTakesThem) {
  ASSERT_TRUE(Start("transfer.log"));
  const std::string path = server_.programDir + "transfer.log";
  ASSERT_TRUE(Serve("G4ABC"));
  // The name now leads to a directory, which takes no lines.
  ASSERT_EQ(std::rename(path.c_str(), (path + ".1").c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(path));
  ASSERT_TRUE(Serve("G4XYZ"));
  ASSERT_TRUE(Serve("G4XYZ"));
  ASSERT_TRUE(std::filesystem::remove(path));
  ASSERT_TRUE(Serve("M0XYZ"));
  ASSERT_EQ(server_.Stop(), 0);
  EXPECT_EQ(LogFileWords(server_.Stderr(), server_.programDir),
            (std::vector<std::string>{"korvane: @node.cfg: log: cannot write " + path +
                                          ": Is a directory; lines are lost until it can be",
                                      "korvane: @node.cfg: log: " + path + " is written again"}))
      << server_.Stderr();
  const std::string download = "D A README.TXT size=16 moved=16" + kFigures + "OK";
  EXPECT_TRUE(LinesMatch(LogLines(ReadFileBytes(path + ".1").value_or("")), {kConnected, "G4ABC " + download, kDisconnected}));
  EXPECT_TRUE(LinesMatch(LogLines(ReadFileBytes(path).value_or("")),
                         {"M0XYZ connected from 127.0.0.1:#", "M0XYZ " + download, "M0XYZ disconnected"}));
}

TEST_P(LogFileOf, AFullDeviceIsToldOfOnceForAllItsStations) {
  ASSERT_TRUE(Start("/dev/full"));
  ASSERT_TRUE(Serve("G4ABC"));
  ASSERT_TRUE(Serve("G4XYZ"));
  ASSERT_EQ(server_.Stop(), 0);
  EXPECT_EQ(LogFileWords(server_.Stderr(), server_.programDir),
            std::vector<std::string>{
                "korvane: @node.cfg: log: cannot write /dev/full: No space left on device; lines are lost until it can be"})
      << server_.Stderr();
  EXPECT_EQ(LogLines(server_.Stdout()).size(), 6u) << "the journal has them all";
}

TEST_P(LogFileOf, AFileThatCannotBeOpenedIsToldOfOnceAtStart) {
  ASSERT_TRUE(Start(server_.root + "/missing/transfer.log"));
  ASSERT_TRUE(Serve("G4ABC"));
  ASSERT_TRUE(Serve("G4XYZ"));
  ASSERT_EQ(server_.Stop(), 0);
  const std::vector<std::string> words = LogFileWords(server_.Stderr(), server_.programDir);
  ASSERT_EQ(words.size(), 1u) << server_.Stderr();
  EXPECT_TRUE(Matches("korvane: @node.cfg: log: cannot open */missing/transfer.log for appending: No such file or "
                      "directory; transfers are not logged to a file",
                      words[0]))
      << words[0];
}

INSTANTIATE_TEST_SUITE_P(Stations, LogFileOf, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("OneProcess") : std::string("ProcessPerStation");
                         });

}  // namespace
}  // namespace korvane::e2e
