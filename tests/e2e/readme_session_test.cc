// SPDX-License-Identifier: GPL-2.0-or-later
// The README's first session, typed as it stands, against the demo program
// directory on the real server: the korvane-station command and what the
// README says of it, and the piped nc dialogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;

std::string Source(const std::string& path) { return std::string(KORVANE_SOURCE_DIR) + "/" + path; }

// The words of a command line, double quotes grouping.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// The README's indented command line that begins with start.
std::string ReadmeLine(const std::string& start) {
  const std::string readme = ReadFileBytes(Source("README.md")).value_or("");
  const size_t at = readme.find("\n      " + start);
  if (at == std::string::npos) return std::string();
  const size_t begin = at + 7;
  return readme.substr(begin, readme.find('\n', begin) - begin);
}

// The README's inline `code` that begins with start.
std::string ReadmeCode(const std::string& start) {
  const std::string readme = ReadFileBytes(Source("README.md")).value_or("");
  const size_t at = readme.find("`" + start);
  if (at == std::string::npos) return std::string();
  return readme.substr(at + 1, readme.find('`', at + 1) - at - 1);
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

class ReadmeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demo's program directory, as tools/run-demo makes it.
    fs::copy(Source("demo"), server.programDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(server.programDir + "uploads");
    server.nodeConfigBase = *ReadFileBytes(Source("demo/node.cfg"));
    server.extraNodeLines = {"final-pause = 0"};  // the outcome at once: what is said is the same
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    // Where the sysop types: a copy of the files the README uploads.
    work = server.root + "/work";
    fs::create_directories(work + "/docs");
    fs::copy_file(Source("README.md"), work + "/README.md");
    fs::copy_file(Source("docs/architecture.md"), work + "/docs/architecture.md");
  }

  // The README's command with its words changed, run in work; again while
  // the server still ends the last session and says it is busy.
  RunResult Station(std::vector<std::string> words) {
    for (std::string& word : words) Replace(word, "127.0.0.1:63000", server.address());
    const std::vector<std::string> args(words.begin() + 1, words.end());
    RunResult run;
    for (int attempt = 0; attempt < 50; ++attempt) {
      run = RunToEnd(ChildSpec{StationBinary(), args, work, "", "", {}}, work, 60000);
      if (run.out.find("*** Busy") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return run;
  }

  E2eServer server;
  std::string work;
};

TEST_F(ReadmeSession, TheStationCommandDownloadsAndUploadsWhereAndAsTheReadmeSays) {
  const std::vector<std::string> words = Words(ReadmeLine("build/plain/bin/korvane-station "));
  ASSERT_GE(words.size(), 3u) << "no korvane-station command in the README";
  const RunResult run = Station(words);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadFileBytes(work + "/README.TXT"), ReadFileBytes(Source("demo/files/readme.txt")));
  EXPECT_EQ(ReadFileBytes(server.programDir + "uploads/README.MD"), ReadFileBytes(Source("README.md")));

  // The same a second time: the upload is refused, as the README says.
  const RunResult again = Station(words);
  EXPECT_EQ(again.exitCode, 3) << again.out << again.err;
  EXPECT_NE(again.out.find("File 'README.MD' already exists !!"), std::string::npos) << again.out;

  // Its way out, and a longer name cut to 8.3.
  struct Row {
    const char* put;
    const char* stored;
    const char* local;
  };
  for (const Row& row : {Row{"put:U:README.md:NOTES.TXT", "NOTES.TXT", "README.md"},
                         Row{"put:U:docs/architecture.md", "ARCHITEC.MD", "docs/architecture.md"}}) {
    SCOPED_TRACE(row.put);
    ASSERT_NE(ReadmeCode(row.put), "") << "the README no longer says this";
    const RunResult put = Station({"korvane-station", "127.0.0.1:63000", "G4ABC", row.put, "bye"});
    EXPECT_EQ(put.exitCode, 0) << put.out << put.err;
    EXPECT_EQ(ReadFileBytes(server.programDir + "uploads/" + row.stored), ReadFileBytes(Source(row.local)));
  }
}

// The dialogue's nc command, typed at line by line after each prompt; it
// ends once its input does after B.
TEST_F(ReadmeSession, TheDialogueCommandShowsTheRepliesAsLinesAndEndsAfterBye) {
  if (RunToEnd(ChildSpec{"/bin/sh", {"-c", "command -v nc"}, work, "", "", {}}, work, 10000).exitCode != 0) {
    GTEST_SKIP() << "nc is not installed";
  }
  std::string command = ReadmeLine("nc -N ");
  ASSERT_NE(command, "") << "no nc command in the README";
  Replace(command, "127.0.0.1 63000", "127.0.0.1 " + std::to_string(server.port));
  const std::string typed = "(printf 'G4ABC\\n'; sleep 1; printf 'W A\\n'; sleep 1; printf 'B\\n'; sleep 2) | ";
  const RunResult run =
      RunToEnd(ChildSpec{"/bin/sh", {"-c", "timeout 20 sh -c \"$0\"", typed + command}, work, "", "", {}}, work, 30000);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\nWelcome G4ABC to Korvane demo file server\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("readme.txt"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace korvane::e2e
