// SPDX-License-Identifier: GPL-2.0-or-later
// korvane --check on the real binary: every fault of node.cfg and
// korvane.cfg as a start says it, a last line, and the exit code; nothing
// is served or made.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// Sets up program directories with known faults, runs the check on them and compares exit code,
// stderr and stdout in full. Each row of the first test starts from the standard files, changes
// them through its make function and writes its expected text with placeholders that Expanded
// fills in. The second test holds the check's words against those of a server running from the
// same directory.
RunResult RunCheck(const E2eServer& server) {
  return RunToEnd(ChildSpec{KorvaneBinary(), {"--check", "--dir", server.programDir}, server.root, "", "", {}},
                  server.root, 20000);
}

// The standard korvane.cfg with lines added before its '*' line.
void AddAreaLines(E2eServer& server, const std::vector<std::string>& lines) {
  // The standard files must have been written first, as the result is dereferenced unchecked.
  std::string config = *ReadFileBytes(server.programDir + "korvane.cfg");
  for (const std::string& line : lines) config.insert(config.find("*\r\n"), line + "\r\n");
  WriteFileBytes(server.programDir + "korvane.cfg", config);
}

// @ stands for the program directory, ~ for the test's root.
std::string Expanded(std::string text, const E2eServer& server) {
  // Each search starts at the front again, so the loops end only because the inserted paths hold
  // neither placeholder themselves.
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, server.programDir);
  for (size_t at; (at = text.find('~')) != std::string::npos;) text.replace(at, 1, server.root);
  return text;
}

TEST(ConfigurationCheck, SaysEachFaultAndExitsOneOrSaysNoneAndExitsZero) {
  struct Row {
    const char* name;
    // Runs after the standard files and a plain node.cfg are in place, so it can change, replace
    // or remove them.
    std::function<void(E2eServer&)> make;
    std::string err;  // every line, the last one included
    std::string out;
  };
  // Goes to stdout, whereas the closing line that counts faults goes to stderr. A row's out is
  // therefore either this or empty.
  const std::string none = "korvane: the configuration in @ has no faults\n";
  const std::vector<Row> rows = {
      {"none", [](E2eServer&) {}, "", none},
      {"files whose names are not 8.3 are told of but are no fault",
       [](E2eServer& s) { WriteFileBytes(s.filesDir + "index.html", "x"); },
       "korvane: @korvane.cfg line 4: area A: 1 file is not offered to stations, as their names are not 8.3 names "
       "(up to 8 characters, a dot, up to 3): 'index.html'; rename them to offer them\n",
       none},
      {"no korvane.cfg", [](E2eServer& s) { std::filesystem::remove(s.programDir + "korvane.cfg"); },
       "korvane: @korvane.cfg: cannot be read (No such file or directory), so the server starts with no areas and "
       "stations are not let in; create it (see the example korvane.cfg)\n"
       "korvane: the configuration in @ has 1 fault\n",
       ""},
      {"every fault of korvane.cfg, not only the first",
       [](E2eServer& s) { AddAreaLines(s, {"1,/srv/x,Numbers,Y,Y", "M," + s.root + "/missing,Missing,Y,N"}); },
       "korvane: @korvane.cfg line 7: '1,/srv/x,Numbers,Y,Y' is not an area line (LETTER,PATH,DESCRIPTION,Y|N,Y|N) "
       "and is ignored; an area line begins with its letter\n"
       "korvane: @korvane.cfg line 8: area M: directory ~/missing cannot be found (No such file or directory), so "
       "the area is empty; create it or correct the path\n"
       "korvane: the configuration in @ has 2 faults\n",
       ""},
      {"a node.cfg fault and a korvane.cfg fault",
       [](E2eServer& s) {
         s.WriteNodeConfig({"bogus = 1"});
         AddAreaLines(s, {"1,/srv/x,Numbers,Y,Y"});
       },
       "korvane: @node.cfg line 4: unknown key 'bogus'\n"
       "korvane: @korvane.cfg line 7: '1,/srv/x,Numbers,Y,Y' is not an area line (LETTER,PATH,DESCRIPTION,Y|N,Y|N) "
       "and is ignored; an area line begins with its letter\n"
       "korvane: the configuration in @ has 2 faults\n",
       ""},
      {"a log file that cannot be opened", [](E2eServer& s) { s.WriteNodeConfig({"log = missing/transfers.log"}); },
       "korvane: @node.cfg: log: cannot open @missing/transfers.log for appending: No such file or directory; "
       "transfers are not logged to a file\n"
       "korvane: the configuration in @ has 1 fault\n",
       ""},
      {"a log file that is not there yet is no fault, and is not made",
       [](E2eServer& s) { s.WriteNodeConfig({"log = transfers.log"}); }, "", none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    E2eServer server;
    server.WriteStandardFiles();
    server.WriteNodeConfig();
    row.make(server);
    const RunResult run = RunCheck(server);
    // Empty stdout stands for a row with faults, so the expected exit code follows from it: 1 with
    // faults, 0 without.
    EXPECT_EQ(run.exitCode, row.out.empty() ? 1 : 0);
    EXPECT_EQ(run.err, Expanded(row.err, server));
    EXPECT_EQ(run.out, Expanded(row.out, server));
    // Matters for the last row, where the log is configured and could be opened: the check must
    // not create it.
    EXPECT_FALSE(std::filesystem::exists(server.programDir + "transfers.log"));
  }
}

// What a start says about korvane.cfg, line for line; and a check beside a
// running server takes nothing from it (no port is opened).
TEST(ConfigurationCheck, SaysWhatAStartSaysBesideARunningServer) {
  E2eServer server;
  server.WriteStandardFiles();
  // One line without a letter and one with a missing directory make the two faults counted below.
  AddAreaLines(server, {"1,/srv/x,Numbers,Y,Y", "M," + server.root + "/missing,Missing,Y,N"});
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  const RunResult run = RunCheck(server);
  EXPECT_EQ(run.exitCode, 1);
  // The running server's stderr holds the same fault lines, so the check may add nothing but its
  // closing count.
  EXPECT_EQ(run.err, server.Stderr() + Expanded("korvane: the configuration in @ has 2 faults\n", server));
  std::string welcome;
  // A login after the check shows that the server still holds its port and answers.
  StationSocket station = server.Login("G4ABC", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace korvane::e2e
