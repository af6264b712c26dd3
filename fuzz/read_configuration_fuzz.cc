// korvane.cfg as the fuzz input. Checked: the file is closed again, every
// text the configuration holds ends inside its field, area paths end in a
// separator, and the flags are 0 or 1.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_file.h"
#include "main/read_configuration.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile files("/korvane/korvane.cfg", std::string(reinterpret_cast<const char*>(data), size));
  ServerConfig config;
  ReadConfiguration(files, "/korvane/", config);
  Check(files.open == 0, "korvane.cfg is closed again");
  Check(Terminated(config.systemName, sizeof config.systemName), "the system name ends inside its field");
  Check(Terminated(config.promptText, sizeof config.promptText), "the prompt ends inside its field");
  for (const FileArea& area : config.areas.area) CheckArea(area);
  return 0;
}
