#include "main/read_configuration.h"

#include <cstdio>
#include <cstring>

#include "link/text_line.h"
#include "main/area_line.h"
#include "main/config_number.h"
#include "main/program_directory.h"

namespace korvane {
namespace {

constexpr char kConfigFile[] = "korvane.cfg";

// One configuration line; a longer line is cut at kConfigLineMax and the
// rest of it dropped, so it never becomes a line of its own.
class ConfigLines {
 public:
  ConfigLines(Files& files, FileHandle file) : files_(files), file_(file) {}
  bool Next() {
    return ReadTextLineCut(files_, file_, line, sizeof line) != TextLine::kNone;
  }
  char line[kConfigLineMax + 1] = {};

 private:
  Files& files_;
  FileHandle file_;
};

void ReadSettings(ConfigLines& lines, ServerConfig& config) {
  if (!lines.Next()) return;
  config.portNumber = ConfigNumber(lines.line);
  if (!lines.Next()) return;
  config.applNumber = ConfigNumber(lines.line);
  if (!lines.Next()) return;
  std::memcpy(config.systemName, lines.line, sizeof config.systemName);
}

// Area lines up to the "*" line, then the prompt. A file that ends before the
// "*" line keeps the areas read so far and an empty prompt.
void ReadAreasAndPrompt(ConfigLines& lines, ServerConfig& config) {
  while (lines.Next()) {
    if (lines.line[0] == '*') {
      if (lines.Next()) std::memcpy(config.promptText, lines.line, sizeof config.promptText);
      return;
    }
    ReadAreaLine(lines.line, config.areas);
  }
}

}  // namespace

void ReadConfiguration(Files& files, const char* programDirectory, ServerConfig& config) {
  char path[kFilePathMax + 1];
  std::snprintf(path, sizeof path, "%s%s", programDirectory, kConfigFile);
  const FileHandle file = files.OpenOwnFile(path);
  if (file == kNoFile) return;
  ConfigLines lines(files, file);
  ReadSettings(lines, config);
  config.areas = AreaTable{};
  ReadAreasAndPrompt(lines, config);
  files.Close(file);
}

}  // namespace korvane
