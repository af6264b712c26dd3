// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

using Action = ProgramOptions::Action;

// getopt_long may permute and write through argv, so each run gets its own copy.
ProgramOptions Parse(const std::vector<std::string>& words) {
  std::vector<std::string> copies = words;
  copies.insert(copies.begin(), "korvane");
  std::vector<char*> argv;
  // Pointers are taken only after the program's name has gone in at the front: an insert moves the
  // strings, and pointers taken earlier would dangle. data() gives the writable characters argv
  // needs.
  for (std::string& word : copies) argv.push_back(word.data());
  // As for main, argv[argc] is null and not counted: {"--dir", "x"} gives argc 3 and four
  // pointers.
  argv.push_back(nullptr);
  return ParseProgramOptions(static_cast<int>(copies.size()), argv.data());
}

// A usage error must win over an action found before it, so the parser cannot stop at --help:
// {"--help", "--bogus"} ends as kUsageError, while {"--version", "--help"} keeps the first action.
TEST(ProgramOptions, ReadsEachCommandLine) {
  struct Row {
    const char* name;
    std::vector<std::string> words;
    Action action;
    const char* directory;
    // Empty where no error is expected; it is compared as text with options.error, so null is not
    // allowed here.
    const char* error;
  };
  const Row rows[] = {
      {"nothing: run in the binary's directory", {}, Action::kRun, "", ""},
      {"--dir with a separate value", {"--dir", "/etc/korvane"}, Action::kRun, "/etc/korvane", ""},
      {"--dir=value", {"--dir=/srv/k"}, Action::kRun, "/srv/k", ""},
      {"a relative directory is kept as given", {"--dir", "conf"}, Action::kRun, "conf", ""},
      {"a unique prefix names the option", {"--di", "x"}, Action::kRun, "x", ""},
      {"the last --dir counts", {"--dir", "a", "--dir", "b"}, Action::kRun, "b", ""},
      {"--help", {"--help"}, Action::kHelp, "", ""},
      {"--version", {"--version"}, Action::kVersion, "", ""},
      {"the first of help and version counts", {"--version", "--help"}, Action::kVersion, "", ""},
      {"--dir without its value", {"--dir"}, Action::kUsageError, "", "--dir needs a value"},
      {"--dir with an empty value", {"--dir="}, Action::kUsageError, "", "--dir needs a directory"},
      {"an unknown long option", {"--verbose"}, Action::kUsageError, "", "unknown option --verbose"},
      {"an unknown short option", {"-x"}, Action::kUsageError, "", "unknown option -x"},
      {"a value for an option without one", {"--help=yes"}, Action::kUsageError, "", "--help takes no value"},
      {"a word that is no option", {"start"}, Action::kUsageError, "", "unexpected argument start"},
      {"an error after help still counts", {"--help", "--bogus"}, Action::kUsageError, "", "unknown option --bogus"},
      {"after -- every word is an argument", {"--", "--help"}, Action::kUsageError, "", "unexpected argument --help"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramOptions options = Parse(row.words);
    EXPECT_EQ(options.action, row.action);
    EXPECT_EQ(options.directory, row.directory);
    EXPECT_EQ(options.error, row.error);
  }
}

TEST(ProgramOptions, StdioTakesTheStationsCallsign) {
  struct Row {
    std::vector<std::string> words;
    Action action;
    bool stdio;
    const char* callsign;
    const char* error;
  };
  // The callsign comes through as typed, g4abc in lower case included; a --stdio without its value
  // leaves stdio false.
  const Row rows[] = {
      {{"--stdio", "G4ABC-7"}, Action::kRun, true, "G4ABC-7", ""},
      {{"--dir", "/srv/k", "--stdio=g4abc"}, Action::kRun, true, "g4abc", ""},
      {{"--stdio"}, Action::kUsageError, false, "", "--stdio needs a value"},
      {{}, Action::kRun, false, "", ""},
  };
  for (const Row& row : rows) {
    // back() on an empty vector is undefined, and the row without words would reach it, so that
    // row gets an empty trace.
    SCOPED_TRACE(row.words.empty() ? "" : row.words.back());
    const ProgramOptions options = Parse(row.words);
    EXPECT_EQ(options.action, row.action);
    EXPECT_EQ(options.stdio, row.stdio);
    EXPECT_EQ(options.stdioCallsign, row.callsign);
    EXPECT_EQ(options.error, row.error);
  }
}

TEST(ProgramOptions, CheckGoesWithDirButNotWithStdio) {
  struct Row {
    std::vector<std::string> words;
    Action action;
    bool check;
    const char* directory;
    const char* error;
  };
  // A --check read before a conflicting --stdio is not reported: that row expects check false
  // beside the error. --help after --check keeps the flag but changes the action to kHelp.
  const Row rows[] = {
      {{"--check"}, Action::kRun, true, "", ""},
      {{"--check", "--dir", "/etc/korvane"}, Action::kRun, true, "/etc/korvane", ""},
      {{"--dir=/srv/k", "--check"}, Action::kRun, true, "/srv/k", ""},
      {{"--check", "--stdio", "G4ABC"}, Action::kUsageError, false, "", "--check and --stdio do not go together"},
      {{"--check=yes"}, Action::kUsageError, false, "", "--check takes no value"},
      {{"--check", "--help"}, Action::kHelp, true, "", ""},
  };
  for (const Row& row : rows) {
    std::string name;
    for (const std::string& word : row.words) name += word + " ";
    SCOPED_TRACE(name);
    const ProgramOptions options = Parse(row.words);
    EXPECT_EQ(options.action, row.action);
    EXPECT_EQ(options.check, row.check);
    EXPECT_EQ(options.directory, row.directory);
    EXPECT_EQ(options.error, row.error);
  }
}

TEST(ProgramOptions, UsageNamesEveryOptionOnALineOfItsOwn) {
  const std::string usage = UsageText();
  EXPECT_EQ(usage.substr(0, usage.find('\n')), "usage: korvane [--dir DIR] [--stdio CALLSIGN] [--check] [--help] [--version]");
  // The leading line end and two blanks pin the option to the start of a line, so its mention in
  // the synopsis does not count; the blank after it rules out a longer name.
  for (const char* option : {"\n  --dir DIR ", "\n  --stdio CALLSIGN ", "\n  --check ", "\n  --help ", "\n  --version "}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

TEST(ProgramOptions, VersionIsOneLineWithTheProgramName) {
  const std::string version = VersionText();
  // rfind from position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(version.rfind("korvane ", 0), 0u);
  // The first line end must also be the last character. Text without one fails, since find then
  // gives npos; for empty text size() - 1 wraps to npos too, but the prefix test has failed by
  // then.
  EXPECT_EQ(version.find('\n'), version.size() - 1);
  EXPECT_NE(version.find("GPL-2.0-or-later"), std::string::npos) << version;
}

}  // namespace
}  // namespace korvane
