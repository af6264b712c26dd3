// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "config/server_config.h"

namespace korvane {

/// What the start of a D, U or W argument says about the area.
enum class AreaPick {
  kMissing,     // nothing but blanks
  kNotALetter,  // the first non-blank is no letter A to Z
  kInactive,    // a letter whose area is not active
  kActive,      // a letter whose area is active
};

struct AreaChoice {
  AreaPick pick = AreaPick::kMissing;
  char letter = '\0';            // the capital letter, when there is one
  const FileArea* area = nullptr;  // set for kActive
  const char* rest = nullptr;    // after the letter and the blanks behind it
};

/// Reads the area letter of a command's argument. The letter may follow the
/// command letter without a blank (DAREADME.TXT), so the argument begins
/// with whatever the station typed after the command letter.
AreaChoice PickArea(const AreaTable& areas, const char* argument);

}  // namespace korvane
