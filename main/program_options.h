// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

namespace korvane {

/// What the command line asks of the program.
struct ProgramOptions {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  /// The program directory from --dir; empty: the binary's own.
  std::string directory;
  /// --stdio CALLSIGN: one station on standard input and output.
  bool stdio = false;
  std::string stdioCallsign;
  /// --check: read the configuration, say every fault, serve nobody.
  bool check = false;
  /// For kUsageError: the one line that says what is wrong.
  std::string error;
};

/// Reads argv with getopt_long; prints nothing.
ProgramOptions ParseProgramOptions(int argc, char* const argv[]);

/// The usage lines: the synopsis and one line per option.
std::string UsageText();
/// The name and version, one line.
std::string VersionText();
/// The version alone ("1.0").
std::string ProgramVersion();

}  // namespace korvane
