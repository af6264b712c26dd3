// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/program_directory.h"

#include <cstring>

namespace korvane {

// Walks the whole path once, noting the length up to the latest separator, and copies that much.
// The text is emptied first, so a refusal leaves nothing behind.
bool TakeProgramDirectory(const char* programPath, ProgramDirectory& directory) {
  directory.text[0] = '\0';
  size_t length = 0;
  for (size_t i = 0; programPath[i] != '\0'; ++i) {
    if (programPath[i] == '/' || programPath[i] == '\\') length = i + 1;
  }
  if (length == 0) {
    // The 3 counts the closing zero.
    std::memcpy(directory.text, "./", 3);
    return true;
  }
  if (length > static_cast<size_t>(kProgramDirectoryMax)) return false;
  std::memcpy(directory.text, programPath, length);
  directory.text[length] = '\0';
  return true;
}

}  // namespace korvane
