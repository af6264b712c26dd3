// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/reduce_file_name.h"

namespace korvane {

namespace {

// Cuts typed text to its last path component and that to 8.3 form: ReduceFileName skips blanks,
// finds the component and its last dot, and has Copy write each part within its limit.
constexpr int kNameMax = 8;
constexpr int kExtensionMax = 4;

bool IsSeparator(const char* window, int at) {
  const char c = window[at];
  // A colon counts only after a drive letter: C:X.ZIP.
  return c == '\\' || c == '/' || (c == ':' && at == 1);
}

int Copy(const char* from, int count, int most, char* to) {
  const int taken = count < most ? count : most;
  for (int i = 0; i < taken; ++i) to[i] = from[i];
  return taken;
}

}  // namespace

void ReduceFileName(const char* text, char* reduced) {
  while (*text == ' ') ++text;
  int length = 0;
  while (length < kReduceLookMax && text[length] != '\0') ++length;

  int start = 0;
  for (int i = 0; i < length; ++i) {
    // No break here: the last separator wins. One at the very end sets start to length, so the
    // component is empty.
    if (IsSeparator(text, i)) start = i + 1;
  }
  const char* component = text + start;
  const int size = length - start;

  int lastDot = -1;
  bool dotsOnly = size > 0;
  for (int i = 0; i < size; ++i) {
    if (component[i] == '.') {
      lastDot = i;
    } else {
      dotsOnly = false;
    }
  }
  // "." and ".." name directories, never a file.
  if (dotsOnly && size <= 2) {
    reduced[0] = '\0';
    return;
  }

  int out = 0;
  if (lastDot < 0) {
    out = Copy(component, size, kNameMax, reduced);
  } else {
    // VERYLONGNAME.TEXT has its last dot at 12: 8 of the 12 are copied, then .TEX.
    out = Copy(component, lastDot, kNameMax, reduced);
    out += Copy(component + lastDot, size - lastDot, kExtensionMax, reduced + out);
  }
  reduced[out] = '\0';
}

}  // namespace korvane
