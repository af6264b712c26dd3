// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>

namespace korvane {

/// The longest path the server builds from a directory and an 8.3 name.
constexpr int kFilePathMax = 255;
/// Room for the program directory, so that it and any 8.3 name still fit.
constexpr int kProgramDirectoryMax = kFilePathMax - 12;

/// The directory that holds korvane.cfg, korvane.hlp and korvane.inf.
struct ProgramDirectory {
  char text[kProgramDirectoryMax + 1] = {};
};

/// Keeps programPath up to and including its last '/' or '\'. A path without
/// either names a program in the current directory, so that gives "./".
/// False, with an empty directory, when the directory does not fit: a cut one
/// would name some other place.
bool TakeProgramDirectory(const char* programPath, ProgramDirectory& directory);

}  // namespace korvane
