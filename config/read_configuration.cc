// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/read_configuration.h"

#include <cstdio>
#include <cstring>

#include "link/text_line.h"
#include "config/area_line.h"
#include "config/config_faults.h"
#include "config/config_number.h"
#include "config/program_directory.h"

namespace korvane {
namespace {

constexpr char kConfigFile[] = "korvane.cfg";

// One configuration line; a longer line is cut at kConfigLineMax and the
// rest of it dropped, so it never becomes a line of its own. Faults go to
// the check, when there is one, with the number of the line.
class ConfigLines {
 public:
  ConfigLines(Files& files, FileHandle file, const char* path, ConfigurationCheck* check)
      : files_(files), file_(file), path_(path), check_(check) {}
  bool Next() {
    if (ended_) return false;
    const TextLine got = ReadTextLineCut(files_, file_, line, sizeof line);
    if (got == TextLine::kNone) return false;
    // A read error ends the file after the line it cut short.
    ended_ = got == TextLine::kLastLine;
    ++number;
    return true;
  }
  void Fault(int at, const char* text) const {
    if (check_ != nullptr) check_->Fault(path_, at, text);
  }
  void CheckArea(int at, char letter, const FileArea& area) const {
    if (check_ != nullptr) check_->CheckArea(path_, at, letter, area.path, area.uploadAllowed != 0);
  }
  char line[kConfigLineMax + 1] = {};
  int number = 0;

 private:
  Files& files_;
  FileHandle file_;
  const char* path_;
  ConfigurationCheck* check_;
  bool ended_ = false;
};

constexpr char kEndedEarly[] =
    "ends before its third line: port, application number and system name come first, then the "
    "area lines, a line beginning with '*' and the prompt";

// A number line that is no number gives 0; the sysop hears of it.
int16_t NumberLine(const ConfigLines& lines, const char* what) {
  if (!BeginsWithNumber(lines.line)) {
    char text[160];
    std::snprintf(text, sizeof text, "the %s should be a number; '%.20s' gives 0", what, lines.line);
    lines.Fault(lines.number, text);
  }
  return ConfigNumber(lines.line);
}

bool ReadSettings(ConfigLines& lines, ServerConfig& config) {
  if (!lines.Next()) return false;
  config.portNumber = NumberLine(lines, "host port number");
  if (!lines.Next()) return false;
  config.applNumber = NumberLine(lines, "application number");
  if (!lines.Next()) return false;
  std::memcpy(config.systemName, lines.line, sizeof config.systemName);
  return true;
}

// Where each area's line was, for what is said about it.
struct AreaLines {
  int line[kAreaCount] = {};
};

void NoteAreaLine(const ConfigLines& lines, AreaLines& seen) {
  char text[200];
  if (DescribeAreaLineFault(lines.line, text, sizeof text)) lines.Fault(lines.number, text);
  const char letter = lines.line[0];
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  if (upper < 'A' || upper > 'Z') return;
  int& earlier = seen.line[upper - 'A'];
  if (earlier != 0) {
    std::snprintf(text, sizeof text, "area %c again (first on line %d): this line replaces that one", upper,
                  earlier);
    lines.Fault(lines.number, text);
  }
  earlier = lines.number;
}

// Area lines up to the "*" line, then the prompt. A file that ends before the
// "*" line keeps the areas read so far and an empty prompt.
void ReadAreasAndPrompt(ConfigLines& lines, ServerConfig& config, AreaLines& seen) {
  while (lines.Next()) {
    if (lines.line[0] == '*') {
      if (lines.Next()) {
        std::memcpy(config.promptText, lines.line, sizeof config.promptText);
      } else {
        lines.Fault(lines.number, "no prompt line follows the '*' line, so the prompt is empty");
      }
      return;
    }
    NoteAreaLine(lines, seen);
    ReadAreaLine(lines.line, config.areas);
  }
  lines.Fault(0, "no line begins with '*' after the area lines, so the prompt is empty; end the areas with '*' "
                 "and put the prompt on the next line");
}

}  // namespace

void ReadConfiguration(Files& files, const char* programDirectory, ServerConfig& config,
                       ConfigurationCheck* check) {
  char path[kFilePathMax + 1];
  std::snprintf(path, sizeof path, "%s%s", programDirectory, kConfigFile);
  const FileHandle file = files.OpenOwnFile(path);
  if (file == kNoFile) {
    if (check != nullptr) check->Unopened(path);
    return;
  }
  ConfigLines lines(files, file, path, check);
  const bool settings = ReadSettings(lines, config);
  config.areas = AreaTable{};
  AreaLines seen;
  if (settings) {
    ReadAreasAndPrompt(lines, config, seen);
  } else {
    lines.Fault(0, kEndedEarly);
  }
  files.Close(file);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const FileArea& area = config.areas.ForLetter(letter);
    if (area.Active()) lines.CheckArea(seen.line[letter - 'A'], letter, area);
  }
}

}  // namespace korvane
