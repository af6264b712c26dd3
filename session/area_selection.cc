// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/area_selection.h"

namespace korvane {
namespace {

const char* SkipBlanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// For " a *.*" the letter becomes 'A' and rest points at "*.*". Both rest and area point into what
// the caller passed, so argument and areas must outlive the choice.
AreaChoice PickArea(const AreaTable& areas, const char* argument) {
  AreaChoice choice;
  const char* at = SkipBlanks(argument);
  if (*at == '\0') return choice;
  const char letter = Capital(*at);
  if (letter < 'A' || letter > 'Z') {
    choice.pick = AreaPick::kNotALetter;
    return choice;
  }
  choice.letter = letter;
  choice.rest = SkipBlanks(at + 1);
  // Reached with a capital A to Z only; the range check above has to stay in front.
  const FileArea& area = areas.ForLetter(letter);
  if (!area.Active()) {
    choice.pick = AreaPick::kInactive;
    return choice;
  }
  choice.pick = AreaPick::kActive;
  choice.area = &area;
  return choice;
}

}  // namespace korvane
