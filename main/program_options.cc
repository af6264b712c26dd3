// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/program_options.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace korvane {
namespace {

enum class OptionId { kDir = 1, kStdio, kCheck, kHelp, kVersion };

struct OptionRow {
  const char* name;
  int hasArg;  // no_argument or required_argument
  OptionId id;
  const char* argName;  // for the usage text; nullptr without an argument
  const char* help;
};

// The one list of options: getopt_long's table and the usage text are both
// built from it.
constexpr OptionRow kOptions[] = {
    {"dir", required_argument, OptionId::kDir, "DIR",
     "program directory: korvane.cfg, korvane.hlp, korvane.inf, node.cfg (default: the binary's own)"},
    {"stdio", required_argument, OptionId::kStdio, "CALLSIGN",
     "serve the one station CALLSIGN on standard input and output, then exit (ax25d, inetd, systemd)"},
    {"check", no_argument, OptionId::kCheck, nullptr,
     "read node.cfg and korvane.cfg, print every fault, exit 0 when there is none and 1 otherwise"},
    {"help", no_argument, OptionId::kHelp, nullptr, "show this text and exit"},
    {"version", no_argument, OptionId::kVersion, nullptr, "show the version and exit"},
};
constexpr size_t kOptionCount = std::size(kOptions);

std::string OptionText(const OptionRow& row) {
  std::string text = std::string("--") + row.name;
  if (row.argName != nullptr) text += std::string(" ") + row.argName;
  return text;
}

// getopt_long's optopt is the letter of an unknown short option, the id of
// a long one given a value it does not take, and 0 for an unknown long one.
std::string UnknownOptionError(const char* word) {
  for (const OptionRow& row : kOptions) {
    if (optopt == static_cast<int>(row.id)) return OptionText(row) + " takes no value";
  }
  if (optopt != 0) return std::string("unknown option -") + static_cast<char>(optopt);
  return std::string("unknown option ") + word;
}

ProgramOptions UsageError(std::string error) {
  ProgramOptions options;
  options.action = ProgramOptions::Action::kUsageError;
  options.error = std::move(error);
  return options;
}

// Takes one recognised option into options; false, with the error set, when
// its value is not acceptable.
bool TakeOption(OptionId id, const char* value, ProgramOptions& options) {
  switch (id) {
    case OptionId::kDir:
      if (value[0] == '\0') {
        options = UsageError("--dir needs a directory");
        return false;
      }
      options.directory = value;
      return true;
    case OptionId::kStdio:
      options.stdio = true;
      options.stdioCallsign = value;
      return true;
    case OptionId::kCheck:
      options.check = true;
      return true;
    case OptionId::kHelp:
      if (options.action == ProgramOptions::Action::kRun) options.action = ProgramOptions::Action::kHelp;
      return true;
    case OptionId::kVersion:
      if (options.action == ProgramOptions::Action::kRun) options.action = ProgramOptions::Action::kVersion;
      return true;
  }
  return true;
}

}  // namespace

ProgramOptions ParseProgramOptions(int argc, char* const argv[]) {
  option longOptions[kOptionCount + 1] = {};
  for (size_t i = 0; i < kOptionCount; ++i) {
    longOptions[i] = {kOptions[i].name, kOptions[i].hasArg, nullptr, static_cast<int>(kOptions[i].id)};
  }
  ProgramOptions options;
  // Long options only; the leading '+' stops at the first word that is not
  // an option, the ':' reports a missing value apart from an unknown option.
  static constexpr char kShortOptions[] = "+:";
  opterr = 0;
  optind = 0;  // glibc: start afresh, so the parser can be run more than once
  for (;;) {
    int index = -1;
    const int got = getopt_long(argc, argv, kShortOptions, longOptions, &index);
    if (got == -1) break;
    if (got == ':') return UsageError(std::string(argv[optind - 1]) + " needs a value");
    if (got == '?') return UsageError(UnknownOptionError(argv[optind - 1]));
    if (!TakeOption(static_cast<OptionId>(got), optarg, options)) return options;
  }
  if (optind < argc) return UsageError(std::string("unexpected argument ") + argv[optind]);
  // A check serves nobody, so a station to serve makes no sense with it.
  if (options.check && options.stdio && options.action == ProgramOptions::Action::kRun) {
    return UsageError("--check and --stdio do not go together");
  }
  return options;
}

std::string UsageText() {
  std::string text = "usage: korvane";
  for (const OptionRow& row : kOptions) text += " [" + OptionText(row) + "]";
  text += "\n";
  for (const OptionRow& row : kOptions) {
    std::string left = "  " + OptionText(row);
    left.resize(std::max<size_t>(left.size() + 1, 20), ' ');
    text += left + row.help + "\n";
  }
  return text;
}

// One line, so that scripts can read the version off its start.
std::string VersionText() {
  return std::string("korvane ") + KORVANE_VERSION +
         " (GPL-2.0-or-later: free to use, change and pass on; no warranty)\n";
}

std::string ProgramVersion() { return KORVANE_VERSION; }

}  // namespace korvane
