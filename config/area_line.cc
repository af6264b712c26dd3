// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/area_line.h"

#include <cstring>

namespace korvane {
namespace {

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Copies at most limit characters of a field that runs for length characters.
void CopyCut(char* target, const char* field, size_t length, size_t limit) {
  if (length > limit) length = limit;
  std::memcpy(target, field, length);
  target[length] = '\0';
}

// The path keeps its own separator at the end ('/' or '\'); otherwise it
// gets '/', the one a Linux path needs. A 64-character path that needs one
// is stored whole in 65.
void SetPath(FileArea& area, const char* field, size_t length) {
  CopyCut(area.path, field, length, kPathMax);
  const size_t stored = std::strlen(area.path);
  if (stored == 0 || !IsSeparator(area.path[stored - 1])) {
    area.path[stored] = '/';
    area.path[stored + 1] = '\0';
  }
}

int16_t Flag(char c) { return c == 'Y' || c == 'y' ? 1 : 0; }

}  // namespace

void ReadAreaLine(const char* line, AreaTable& areas) {
  const char letter = UpperLetter(line[0]);
  if (letter < 'A' || letter > 'Z') return;
  FileArea& area = areas.ForLetter(letter);
  area = FileArea{};
  const char* first = std::strchr(line, ',');
  if (first == nullptr) return;
  const char* second = std::strchr(first + 1, ',');
  if (second == nullptr) return;
  SetPath(area, first + 1, static_cast<size_t>(second - first - 1));
  const char* third = std::strchr(second + 1, ',');
  if (third == nullptr) return;
  CopyCut(area.description, second + 1, static_cast<size_t>(third - second - 1),
          kDescriptionMax);
  const char* fourth = std::strchr(third + 1, ',');
  if (fourth == nullptr) return;
  // Any other character, the end of the line included, leaves a flag at 0.
  area.downloadAllowed = Flag(third[1]);
  area.uploadAllowed = Flag(fourth[1]);
}

}  // namespace korvane
