// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <vector>

#include "platform/configuration_check.h"

namespace korvane::sim {

/// A configuration check for tests: keeps what it is told, one text each.
class RecordingConfigurationCheck : public ConfigurationCheck {
 public:
  /// "LINE: text" for a fault ("0: text" for the file as a whole),
  /// "unopened: PATH", "area X line N: DIRECTORY (uploads)".
  std::vector<std::string> told;

  void Fault(const char*, int line, const char* text) override {
    told.push_back(std::to_string(line) + ": " + text);
  }
  void Unopened(const char* path) override { told.push_back(std::string("unopened: ") + path); }
  void CheckArea(const char*, int line, char letter, const char* directory, bool uploads) override {
    told.push_back(std::string("area ") + letter + " line " + std::to_string(line) + ": " + directory +
                   (uploads ? " (uploads)" : ""));
  }
};

}  // namespace korvane::sim
