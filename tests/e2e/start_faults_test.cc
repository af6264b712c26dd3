// SPDX-License-Identifier: GPL-2.0-or-later
// What the real server says on standard error at start about each fault of
// its configuration: one line each, naming the file and line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// One case of the table: make brings a fault into an otherwise standard server, and what the
// server then writes on standard error must equal err exactly, so an extra line fails as much as a
// missing one. Besides @, a line may hold ~ for server.root, which the test body fills in.
struct FaultRow {
  const char* name;
  // Runs after WriteStandardFiles and before the start, so it can change files and modes as well
  // as fields of the server such as extraNodeLines.
  std::function<void(E2eServer&)> make;
  /// The lines on standard error; @ stands for the program directory.
  std::vector<std::string> err;
  // With false, the test runs the program to its end itself instead of calling Start and Stop.
  bool starts = true;            // false: it ends with exit code 1 at once
  // Mode bits do not hold root back, so under root the fault would not occur and the test is
  // skipped.
  bool needsNonRoot = false;     // root reads and writes everything
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a row
// would be shown as raw bytes.
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

// The standard korvane.cfg with one more line before the '*' line.
void AddAreaLine(E2eServer& server, const std::string& line) {
  // WriteStandardFiles must have run before, as the optional is dereferenced without a check.
  std::string config = *ReadFileBytes(server.programDir + "korvane.cfg");
  config.insert(config.find("*\r\n"), line + "\r\n");
  WriteFileBytes(server.programDir + "korvane.cfg", config);
}

// Ends every line with a newline. An empty list gives an empty text, so the row "none" demands
// that a server without faults writes nothing.
std::string Lines(const std::vector<std::string>& lines, const std::string& programDir) {
  std::string text;
  for (std::string line : lines) {
    // The search begins again at the start of the line after each replacement, so the directory
    // must not contain '@' itself or the loop would not end.
    for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, programDir);
    text += line + "\n";
  }
  return text;
}

const std::vector<FaultRow>& Rows() {
  static const std::vector<FaultRow> rows = {
      {"none", [](E2eServer&) {}, {}},
      {"no korvane.cfg", [](E2eServer& s) { std::filesystem::remove(s.programDir + "korvane.cfg"); },
       {"korvane: @korvane.cfg: cannot be read (No such file or directory), so the server starts with no areas and "
        "stations are not let in; create it (see the example korvane.cfg)"}},
      {"an unreadable korvane.cfg", [](E2eServer& s) { ::chmod((s.programDir + "korvane.cfg").c_str(), 0); },
       {"korvane: @korvane.cfg: cannot be read (Permission denied), so the server starts with no areas and "
        "stations are not let in; let the server's user read it"},
       true, true},
      {"a line that is no area line", [](E2eServer& s) { AddAreaLine(s, "1,/srv/x,Numbers,Y,Y"); },
       {"korvane: @korvane.cfg line 7: '1,/srv/x,Numbers,Y,Y' is not an area line (LETTER,PATH,DESCRIPTION,Y|N,Y|N) "
        "and is ignored; an area line begins with its letter"}},
      {"an area directory that does not exist",
       [](E2eServer& s) { AddAreaLine(s, "M," + s.root + "/missing,Missing,Y,N"); },
       {"korvane: @korvane.cfg line 7: area M: directory ~/missing cannot be found (No such file or directory), so "
        "the area is empty; create it or correct the path"}},
      {"an area directory that cannot be read", [](E2eServer& s) { ::chmod(s.lockedDir.c_str(), 0); },
       {"korvane: @korvane.cfg line 5: area B: directory ~/locked cannot be read (Permission denied), so the area is "
        "empty; let the server's user read it"},
       true, true},
      {"an upload area that cannot be written", [](E2eServer& s) { ::chmod(s.uploadDir.c_str(), 0555); },
       {"korvane: @korvane.cfg line 6: area U: uploads are allowed but directory ~/upload cannot be written "
        "(Permission denied), so every upload fails; let the server's user write it or set the upload flag to N"},
       true, true},
      {"files whose names are not 8.3",
       [](E2eServer& s) {
         WriteFileBytes(s.filesDir + "A Long File Name.tar.gz", "x");
         WriteFileBytes(s.filesDir + "index.html", "x");
       },
       {"korvane: @korvane.cfg line 4: area A: 2 files are not offered to stations, as their names are not 8.3 "
        "names (up to 8 characters, a dot, up to 3): 'A Long File Name.tar.gz', 'index.html'; rename them to offer "
        "them"}},
      {"stations in processes of their own",
       [](E2eServer& s) {
         s.extraNodeLines = {"stations = 2"};
         s.awaitRegistration = false;  // the stations' processes register, one by one
         AddAreaLine(s, "1,/srv/x,Numbers,Y,Y");
       },
       {"korvane: @korvane.cfg line 7: '1,/srv/x,Numbers,Y,Y' is not an area line (LETTER,PATH,DESCRIPTION,Y|N,Y|N) "
        "and is ignored; an area line begins with its letter"}},
      {"a node.cfg fault", [](E2eServer& s) { s.extraNodeLines = {"bogus = 1"}; },
       {"korvane: @node.cfg line 4: unknown key 'bogus'",
        "korvane: the station link could not start; fix the line above and start again"},
       false},
  };
  return rows;
}

class StartFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(StartFaults, EachFaultGivesItsLine) {
  const FaultRow& row = GetParam();
  if (row.needsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root can read and write everything";
  E2eServer server;
  server.WriteStandardFiles();
  row.make(server);
  std::string want = Lines(row.err, server.programDir);
  for (size_t at; (at = want.find('~')) != std::string::npos;) want.replace(at, 1, server.root);
  if (row.starts) {
    std::string error;
    // Registered means started: the checks come before. Without a readable
    // korvane.cfg the link's port is not the server's, so no listening is
    // awaited; stations in processes of their own listen after the checks.
    ASSERT_TRUE(server.Start(error, !server.awaitRegistration)) << error;
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.Stderr(), want);
  } else {
    server.WriteNodeConfig();
    const RunResult run = RunToEnd({server.ProgramPath(), {}, server.root, "", "", {}}, server.root, 20000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, want);
    // A node.cfg that cannot be read asks for no whole console: the journal
    // gets the reason alone, not the node's "BPQ Code not loaded".
    EXPECT_EQ(run.out.find("BPQ Code not loaded"), std::string::npos) << run.out;
  }
  ::chmod(server.lockedDir.c_str(), 0755);
  ::chmod(server.uploadDir.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Rows, StartFaults, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                           // GoogleTest takes letters and digits in a test name, so the rest is
                           // dropped: "a node.cfg fault" becomes "anodecfgfault". Two rows must
                           // not become equal this way, as duplicate names are refused.
                           std::string name;
                           for (const char c : std::string(info.param.name)) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can have.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace korvane::e2e
