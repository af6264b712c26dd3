// SPDX-License-Identifier: GPL-2.0-or-later
// The real server's command line: --help, --version, errors, and --dir.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// Runs the real binary with various arguments and compares its exit code and both output streams.
// The cases that end at once go through RunKorvane, each in a fresh server directory where nothing
// is started. The last test starts a server with --dir and fetches a file through the station
// program.
constexpr char kUsageLine[] = "usage: korvane [--dir DIR] [--stdio CALLSIGN] [--check] [--help] [--version]\n";

// The program starts in server.root, so relative --dir values are resolved there. The empty output
// paths are filled in by RunToEnd.
RunResult RunKorvane(const E2eServer& server, const std::vector<std::string>& args) {
  return RunToEnd(ChildSpec{KorvaneBinary(), args, server.root, "", "", {}}, server.root, 10000);
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithoutServing) {
  E2eServer server;
  const RunResult help = RunKorvane(server, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find(kUsageLine), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");

  const RunResult version = RunKorvane(server, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Position 0 means that the output begins with the name; the version number itself is left open.
  EXPECT_EQ(version.out.rfind("korvane ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, AFaultyCommandLineGivesOneLineTheUsageAndExitCodeTwo) {
  E2eServer server;
  // For a row with usage, the usage line must follow firstLine directly; without it, firstLine
  // must be all of stderr. Each control or non-ASCII byte is expected as one question mark, so the
  // two bytes C3 A9 give two.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string firstLine;
    bool usage;
  };
  const Row rows[] = {
      {"unknown option", {"--verbose"}, "korvane: unknown option --verbose\n", true},
      {"--dir without a directory", {"--dir"}, "korvane: --dir needs a value\n", true},
      {"--dir that is no directory", {"--dir", "nowhere"}, "korvane: --dir nowhere: not a directory\n", false},
      // What the command line gives is shown as printable ASCII on one line.
      {"an unknown option with control bytes", {"--\x1b[2J\nwhere"}, "korvane: unknown option --?[2J?where\n", true},
      {"--dir with control bytes", {"--dir", "no\x1b]0;x\a\xc3\xa9"}, "korvane: --dir no?]0;x???: not a directory\n",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult run = RunKorvane(server, row.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // Without a newline, find gives npos, npos + 1 wraps to 0, and the empty string fails the
    // comparison.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), row.firstLine);
    if (row.usage) {
      // The size less one leaves out the terminating NUL.
      EXPECT_EQ(run.err.substr(row.firstLine.size(), sizeof kUsageLine - 1), kUsageLine);
    } else {
      EXPECT_EQ(run.err, row.firstLine);
    }
  }
}

TEST(CommandLine, DirNamesTheProgramDirectoryRelativeToWhereTheServerStarts) {
  E2eServer server;
  server.WriteStandardFiles();
  std::filesystem::remove(server.ProgramPath());  // nothing beside a binary to find
  server.launchProgram = KorvaneBinary();
  server.launchArgs = {"--dir", "prog"};  // server.root is where it starts
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  const RunResult run = server.Station({server.address(), "G4ABC", "get:A:README.TXT", "bye"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadFileBytes(server.downloadDir + "README.TXT"), "Read me first.\r\n");
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace korvane::e2e
