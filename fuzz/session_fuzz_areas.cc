// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/session_fuzz_areas.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/hidden_name.h"

namespace korvane::fuzzing {
namespace {

// Lays out the files a session runs on and tells afterwards what the session did to them.
// FuzzAreas writes the tree and gives the configuration; one Snapshot before the session and one
// after it go to Compare, which sorts the differences. The directories listed here must stay those
// of the areas that FuzzAreas opens for upload, or a file properly received there would count as a
// stray.
constexpr const char* kUploadDirs[] = {"up/", "both/"};

void SetArea(ServerConfig& config, char letter, const std::string& path, const char* description,
             bool download, bool upload) {
  FileArea& area = config.areas.ForLetter(letter);
  std::snprintf(area.path, sizeof area.path, "%s", path.c_str());
  std::snprintf(area.description, sizeof area.description, "%s", description);
  area.downloadAllowed = download;
  area.uploadAllowed = upload;
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ServerConfig FuzzAreas(const sim::TempDir& dir) {
  std::filesystem::create_directory(dir.Path() + "files");
  std::filesystem::create_directory(dir.Path() + "both");
  std::filesystem::create_directory(dir.Path() + "up");
  dir.Write("korvane.hlp", "Commands: W H I V B D U\r\n");
  dir.Write("korvane.inf", "A test system\r\n");
  dir.Write("files/README.TXT", "Read me\r\n");
  dir.Write("files/DATA.BIN", std::string(700, '\x18'));
  dir.Write("files/area.inf", "Files to download\r\n");
  dir.Write("both/SHARED.TXT", std::string(300, '\x01'));

  ServerConfig config;
  config.portNumber = 1;
  config.applNumber = 1;
  std::strcpy(config.systemName, "Fuzz");
  std::strcpy(config.promptText, "fuzz>");
  SetArea(config, 'A', dir.Path() + "files/", "Files", true, false);
  SetArea(config, 'D', dir.Path() + "both/", "Both ways", true, true);
  SetArea(config, 'U', dir.Path() + "up/", "Uploads", false, true);
  return config;
}

AreaSnapshot Snapshot(const sim::TempDir& dir) {
  AreaSnapshot snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    // The directory's path is cut off with its final separator, so a name reads "up/X.TXT" and can
    // match kUploadDirs.
    const std::string name = entry.path().string().substr(dir.Path().size());
    // A directory gets an entry too, with no bytes, so one that appears or goes is noticed.
    snapshot[name] = entry.is_regular_file() ? Contents(entry.path()) : "";
  }
  return snapshot;
}

AreaChanges Compare(const AreaSnapshot& before, const AreaSnapshot& after) {
  AreaChanges changes;
  for (const auto& [name, bytes] : before) {
    const auto now = after.find(name);
    if (now == after.end() || now->second != bytes) ++changes.changed;
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) != 0) continue;
    char hiddenName[13], tag[kHiddenTagMax + 1];
    // Asked before the area is looked at: a hidden file is listed as hidden wherever it lies,
    // neither as uploaded nor as a stray.
    if (ParseHiddenName(std::filesystem::path(name).filename().string(), hiddenName, tag)) {
      changes.hidden.push_back(name);
      continue;
    }
    bool inUploadArea = false;
    // rfind from position 0 tests the start only: "up/A" matches, "files/up/A" does not.
    for (const char* dir : kUploadDirs) inUploadArea |= name.rfind(dir, 0) == 0;
    if (inUploadArea) {
      changes.uploaded.push_back(name);
    } else {
      ++changes.strays;
    }
  }
  return changes;
}

}  // namespace korvane::fuzzing
