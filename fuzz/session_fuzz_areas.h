// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For the session fuzz target: file areas in a temporary directory, and a
// record of what they hold.
#include <map>
#include <string>
#include <vector>

#include "config/server_config.h"
#include "platform/sim/sim_files.h"

namespace korvane::fuzzing {

/// Writes the texts, a download area A (with an area.inf), an upload area U
/// and an area D that allows both, and gives the configuration naming them.
ServerConfig FuzzAreas(const sim::TempDir& dir);

/// Every file under the program directory, by its relative name, with its bytes.
using AreaSnapshot = std::map<std::string, std::string>;
AreaSnapshot Snapshot(const sim::TempDir& dir);

/// What a session did to the areas: the files it changed or removed, those
/// it added inside an area that takes uploads and elsewhere, and the
/// server's hidden files it left (an upload under way is one).
struct AreaChanges {
  int changed = 0;
  std::vector<std::string> uploaded;
  int strays = 0;
  std::vector<std::string> hidden;
};
AreaChanges Compare(const AreaSnapshot& before, const AreaSnapshot& after);

}  // namespace korvane::fuzzing
