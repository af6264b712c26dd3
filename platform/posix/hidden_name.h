// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace korvane {

/// The on-disk name of a hidden file: ".korvane~TAG~NAME", NAME in capitals.
/// Nothing for a tag that is empty, too long or has other characters than
/// letters, digits, '-' and '.'.
std::optional<std::string> HiddenName(std::string_view name, std::string_view tag);

/// Takes an on-disk name apart; false when it is no hidden file's name.
/// name needs 13 bytes, tag kHiddenTagMax + 1.
bool ParseHiddenName(std::string_view onDisk, char* name, char* tag);

}  // namespace korvane
