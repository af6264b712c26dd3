// SPDX-License-Identifier: GPL-2.0-or-later
// A disk that fails: the n-th file operation of a download, an upload and a
// W listing fails, for every n the command reaches. The station gets the
// right reply, no partial file and no open file remain, and the session
// goes on.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/file_size_limit.h"
#include "platform/sim/sim_platform.h"
#include "session/session.h"
#include "tests/support/yapp_test_peer.h"

namespace korvane {
namespace {

using sim::OpenDescriptors;

const std::string kPromptFrame = "\rkorvane>\r";
const std::string kVersion = "\r\rKorvane YAPP File Server Ver 1.00\r";
constexpr size_t kFileSize = 700;

std::string Letters(size_t size) {
  std::string bytes(size, ' ');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// One session on the simulated platform: the station gives one command
// while the disk fails the operation numbered failOperation (0: none), then
// asks for the version and says bye.
struct FaultRun {
  FaultRun(const std::function<void(FaultRun&)>& command, int failOperation) {
    config.portNumber = 1;
    std::strcpy(config.systemName, "Korvane Test");
    std::strcpy(config.promptText, "korvane>");
    FileArea& a = config.areas.ForLetter('A');
    std::snprintf(a.path, sizeof a.path, "%sarea/", sim.dir.Path().c_str());
    std::strcpy(a.description, "Files");
    a.downloadAllowed = a.uploadAllowed = true;
    ::mkdir(a.path, 0755);
    sim.dir.Write("area/DATA.BIN", data);
    sim.dir.Write("area/area.inf", "About A\r\n");
    link.SetPortNumber(1);
    peer.prompt = kPromptFrame;
    sim.files.freeSpace = 777 * 1024;
    sim.station.Connect("G4ABC");
    command(*this);
    peer.Type("V");
    peer.Type("B");
    const int before = OpenDescriptors();
    sim.files.operations.clear();
    sim.files.failOperation = failOperation;
    Session session(Platform{peer, sim.files, sim.keyboard, sim.clock, sim.screen, sim.clock}, link, config,
                    sim.dir.Path().c_str());
    session.RunSession("G4ABC");
    descriptorsLeft = OpenDescriptors() - before;
  }

  /// What the server answered to the command, between its prompts.
  std::string Reply() const {
    const std::string& sent = sim.station.Sent();
    const size_t first = sent.find(kPromptFrame);
    const size_t second = sent.find(kPromptFrame, first + 1);
    if (first == std::string::npos || second == std::string::npos) return sent;
    return sent.substr(first + kPromptFrame.size(), second - first - kPromptFrame.size());
  }
  /// The session went on: the version came after the command's reply.
  bool WentOn() const { return sim.station.Sent().find(kPromptFrame + kVersion + kPromptFrame) != std::string::npos; }
  /// Hidden files left in the area.
  int HiddenLeft() const {
    PosixFiles files;
    HiddenEntry entry;
    int count = 0;
    const std::string area = sim.dir.Path() + "area/";
    for (bool more = files.FindFirstHidden(area.c_str(), entry); more; more = files.FindNextHidden(entry)) ++count;
    return count;
  }
  std::vector<std::string> AreaFiles() const {
    std::vector<std::string> names;
    DirEntry entry;
    PosixFiles files;
    const std::string pattern = sim.dir.Path() + "area/*.*";
    for (bool more = files.FindFirst(pattern.c_str(), kSearchFiles, entry); more; more = files.FindNext(entry)) {
      names.emplace_back(entry.name);
    }
    return names;
  }

  sim::SimPlatform sim;
  YappTestPeer peer{sim.station, sim.clock};
  Link link{peer, sim.keyboard, sim.screen};
  ServerConfig config;
  std::string data = Letters(kFileSize);
  int descriptorsLeft = -1;
};

using Command = std::function<void(FaultRun&)>;
// What a run with a fault must show, given the kind that failed and the
// operations before it in a run without one.
using Check = std::function<void(const FaultRun&, const std::string& kind, const std::vector<std::string>& before)>;

bool Seen(const std::vector<std::string>& before, const char* kind) {
  return std::find(before.begin(), before.end(), kind) != before.end();
}

// Fails every operation the command reaches, one run each; then one more
// number than it reaches, which must change nothing.
void FailEachOperation(const Command& command, const Check& check) {
  const FaultRun clean(command, 0);
  const std::vector<std::string> operations = clean.sim.files.operations;
  ASSERT_FALSE(operations.empty());
  for (size_t n = 1; n <= operations.size() + 1; ++n) {
    const std::string kind = n <= operations.size() ? operations[n - 1] : "none";
    SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(operations.size()) + ": " + kind);
    const FaultRun run(command, static_cast<int>(n));
    EXPECT_EQ(run.sim.files.OpenCount(), 0) << "a file was left open";
    EXPECT_EQ(run.descriptorsLeft, 0);
    EXPECT_TRUE(run.WentOn()) << "the session did not go on";
    EXPECT_EQ(run.HiddenLeft(), 0) << "an upload's data were left behind";
    if (n > operations.size()) {
      EXPECT_EQ(run.Reply(), clean.Reply());
      continue;
    }
    check(run, kind, {operations.begin(), operations.begin() + static_cast<std::ptrdiff_t>(n - 1)});
  }
}

TEST(FileFaults, DownloadAnswersEveryFailingOperationAndLeavesTheFileAsItWas) {
  FailEachOperation(
      [](FaultRun& r) { r.peer.TypeDownload("D A DATA.BIN"); },
      [](const FaultRun& run, const std::string& kind, const std::vector<std::string>&) {
        if (kind == "FindFirst" || kind == "OpenRead") {
          EXPECT_EQ(run.Reply(), "\r\rFile 'DATA.BIN' not found !!\r");
        } else if (kind == "Read") {
          EXPECT_TRUE(run.Reply().ends_with(std::string("\x18\x00", 2) + "\r\rTransfer aborted\r")) << run.Reply();
          EXPECT_LT(run.peer.data.size(), kFileSize) << "a file that cannot be read is not sent as whole";
        } else {
          EXPECT_EQ(kind, "Close");
          EXPECT_TRUE(run.Reply().ends_with("\r\rTransfer OK\r")) << run.Reply();
          EXPECT_EQ(run.peer.data, run.data);
        }
        EXPECT_EQ(run.AreaFiles(), (std::vector<std::string>{"area.inf", "DATA.BIN"}));
        EXPECT_EQ(run.sim.dir.ReadFile("area/DATA.BIN"), run.data);
      });
}

TEST(FileFaults, UploadAnswersEveryFailingOperationAndKeepsOnlyAWholeFile) {
  FailEachOperation(
      [](FaultRun& r) { r.peer.TypeUpload("U A UP.BIN", "UP.BIN", r.data); },
      [](const FaultRun& run, const std::string& kind, const std::vector<std::string>& before) {
        const bool placed = Seen(before, "MoveIntoPlace");
        if (kind == "CreateHidden" || kind == "Duplicate" || kind == "MoveIntoPlace") {
          EXPECT_TRUE(run.Reply().ends_with("\r\rError in creating file 'UP.BIN' !!\r")) << run.Reply();
          EXPECT_EQ(run.AreaFiles(), (std::vector<std::string>{"area.inf", "DATA.BIN"}));
        } else if (kind == "Write" || (kind == "Close" && !placed)) {
          EXPECT_TRUE(run.Reply().ends_with("\r\rTransfer aborted\r")) << run.Reply();
          EXPECT_EQ(run.AreaFiles(), (std::vector<std::string>{"area.inf", "DATA.BIN"}));
        } else {
          // A failed look for an existing file is no file; unknown free
          // space does not refuse; what fails after the file is in place
          // changes nothing.
          EXPECT_TRUE(run.Reply().ends_with("\rTransfer OK\r")) << run.Reply();
          EXPECT_EQ(run.sim.dir.ReadFile("area/UP.BIN"), run.data);
        }
      });
}

TEST(FileFaults, DirectoryListingAnswersEveryFailingOperationWithWhatItCouldRead) {
  const std::string areaRow = "\r\rArea D U Description\r==== = = ========================================\r"
                              "  A  Y Y Files                                   \r\r";
  FailEachOperation(
      [](FaultRun& r) { r.peer.Type("W A"); },
      [&](const FaultRun& run, const std::string& kind, const std::vector<std::string>& before) {
        const std::string reply = run.Reply();
        ASSERT_TRUE(reply.starts_with(areaRow)) << reply;
        const std::string rest = reply.substr(areaRow.size());
        const bool listing = Seen(before, "FreeSpace");
        if (!listing) {
          // The area's text ends where it could not be read; the listing follows whole.
          const size_t entries = rest.find("area.inf ");
          ASSERT_NE(entries, std::string::npos) << rest;
          const std::string text = rest.substr(0, entries);
          EXPECT_TRUE(text.empty() || (std::string("About A\r").starts_with(text.substr(0, text.size() - 1)) &&
                                       text.back() == '\r'))
              << text;
          EXPECT_NE(rest.find("\r\rTotal 2 file(s) in      0K,"), std::string::npos) << rest;
        } else if (kind == "FreeSpace") {
          EXPECT_TRUE(rest.ends_with("Total 2 file(s) in      0K,        0K free\r")) << rest;
        } else if (kind == "FindFirst") {
          EXPECT_NE(rest.find("\rTotal 0 file(s) in      0K,"), std::string::npos) << rest;
        } else {
          const int listed = static_cast<int>(std::count(before.begin(), before.end(), "FindNext"));
          EXPECT_NE(rest.find("Total " + std::to_string(listed + 1) + " file(s)"), std::string::npos) << rest;
        }
      });
}

// A disk too full for the file, where the file system tells it only when
// held bytes go out: at a later write or at the close. The upload is
// aborted either way, and nothing of it stays.
TEST(FileFaults, AnUploadTheDiskCannotHoldIsAbortedWhereverTheFailureShows) {
  struct Row {
    const char* name;
    size_t size;
    int64_t limit;
  };
  const Row rows[] = {
      {"at the close", 5000, 2000},
      {"at a later write", 200000, 100000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = Letters(row.size);
    std::optional<FaultRun> run;
    {
      const sim::FileSizeLimit limit(row.limit);
      ASSERT_TRUE(limit.Set());
      run.emplace([&](FaultRun& r) { r.peer.TypeUpload("U A UP.BIN", "UP.BIN", bytes); }, 0);
    }
    EXPECT_TRUE(run->Reply().ends_with("\r\rTransfer aborted\r")) << run->Reply();
    EXPECT_EQ(run->Reply().find("Transfer OK"), std::string::npos);
    EXPECT_EQ(run->AreaFiles(), (std::vector<std::string>{"area.inf", "DATA.BIN"}));
    EXPECT_EQ(run->HiddenLeft(), 0) << "an upload's data were left behind";
    EXPECT_EQ(run->sim.files.OpenCount(), 0) << "a file was left open";
    EXPECT_EQ(run->descriptorsLeft, 0);
    EXPECT_TRUE(run->WentOn()) << "the session did not go on";
  }
}

}  // namespace
}  // namespace korvane
