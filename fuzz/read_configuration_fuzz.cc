// SPDX-License-Identifier: GPL-2.0-or-later
// korvane.cfg as the fuzz input, read with and without a check of what is
// wrong with it. Checked: the check changes nothing that is read, the file is
// closed again, every text the configuration holds ends inside its field,
// area paths end in a separator, the flags are 0 or 1, every fault names a
// line of the file, and each area looked at is an active one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_file.h"
#include "config/read_configuration.h"
#include "platform/configuration_check.h"

using namespace korvane;
using namespace korvane::fuzzing;

namespace {

bool Terminated(const char* text, size_t room) { return memchr(text, '\0', room) != nullptr; }

void CheckArea(const FileArea& area) {
  Check(Terminated(area.path, sizeof area.path), "an area path ends inside its field");
  Check(Terminated(area.description, sizeof area.description), "a description ends inside its field");
  const size_t length = strlen(area.path);
  Check(length <= static_cast<size_t>(kPathStored), "an area path keeps to its length");
  if (length > 0) {
    const char last = area.path[length - 1];
    Check(last == '/' || last == '\\', "an area path ends in a separator");
  }
  Check(area.downloadAllowed == 0 || area.downloadAllowed == 1, "the download flag is 0 or 1");
  Check(area.uploadAllowed == 0 || area.uploadAllowed == 1, "the upload flag is 0 or 1");
}

// Checks what start-up is told as it comes.
class Faults : public ConfigurationCheck {
 public:
  explicit Faults(int lines) : lines_(lines) {}
  void Fault(const char* path, int line, const char* text) override {
    Check(std::strcmp(path, kPath) == 0, "a fault names korvane.cfg");
    Check(line >= 0 && line <= lines_, "a fault names a line of the file");
    Check(text != nullptr && text[0] != '\0', "a fault says what is wrong");
  }
  void Unopened(const char*) override { Check(false, "korvane.cfg is there to be opened"); }
  void CheckArea(const char* path, int line, char letter, const char* directory, bool uploads) override {
    Check(std::strcmp(path, kPath) == 0 && line >= 1 && line <= lines_, "an area names its line");
    Check(letter >= 'A' && letter <= 'Z', "an area has a letter");
    Check(directory != nullptr && directory[0] != '\0', "an area has a directory");
    (void)uploads;
  }
  static constexpr const char* kPath = "/korvane/korvane.cfg";

 private:
  int lines_;
};

bool SameConfiguration(const ServerConfig& a, const ServerConfig& b) {
  if (a.portNumber != b.portNumber || a.applNumber != b.applNumber ||
      std::memcmp(a.systemName, b.systemName, sizeof a.systemName) != 0 ||
      std::memcmp(a.promptText, b.promptText, sizeof a.promptText) != 0) {
    return false;
  }
  for (int i = 0; i < kAreaCount; ++i) {
    const FileArea& x = a.areas.area[i];
    const FileArea& y = b.areas.area[i];
    if (std::memcmp(x.path, y.path, sizeof x.path) != 0 ||
        std::memcmp(x.description, y.description, sizeof x.description) != 0 ||
        x.uploadAllowed != y.uploadAllowed || x.downloadAllowed != y.downloadAllowed) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MemoryFile files(Faults::kPath, text);
  ServerConfig config;
  ReadConfiguration(files, "/korvane/", config);
  Check(files.open == 0, "korvane.cfg is closed again");
  // Lines as any line end counts them, one more for a last line without one.
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n') +
                                     std::count(text.begin(), text.end(), '\r')) + 1;
  ServerConfig checked;
  Faults faults(lines);
  MemoryFile again(Faults::kPath, text);
  ReadConfiguration(again, "/korvane/", checked, &faults);
  Check(SameConfiguration(config, checked), "the check changes nothing that is read");
  Check(Terminated(config.systemName, sizeof config.systemName), "the system name ends inside its field");
  Check(Terminated(config.promptText, sizeof config.promptText), "the prompt ends inside its field");
  for (const FileArea& area : config.areas.area) CheckArea(area);
  return 0;
}
