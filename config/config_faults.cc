// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/config_faults.h"

#include <cstdio>
#include <cstring>

namespace korvane {
namespace {

// Tells the sysop in words what is wrong with one area line, testing its first character, then its
// commas, then its two flags, and stopping at the first kind of fault found. The comma positions
// are gathered once and every later test reads from them. The message buffer is written only when
// the answer is true. A separate small test tells whether a number line starts with a digit.
constexpr char kForm[] = "LETTER,PATH,DESCRIPTION,Y|N,Y|N";

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsFlag(char c) { return c == 'Y' || c == 'y' || c == 'N' || c == 'n'; }

// A flag character as the sysop should see it in a message.
void DescribeFlag(char c, char* out, size_t size) {
  if (c == '\0') {
    std::snprintf(out, size, "missing");
  } else if (c == ' ') {
    std::snprintf(out, size, "a blank");
  } else if (c > ' ' && c < 0x7F) {
    std::snprintf(out, size, "'%c'", c);
  } else {
    // The inner cast comes first so that a byte such as 0xE9 prints as 233 even where char is
    // signed.
    std::snprintf(out, size, "byte %u", static_cast<unsigned>(static_cast<unsigned char>(c)));
  }
}

// The line shown in a message: printable ASCII, cut.
void Quote(const char* line, char* out, size_t size) {
  size_t at = 0;
  // The size test keeps one byte free for the closing zero. With the caller's 48 bytes, the limit
  // of 40 is reached first.
  for (; line[at] != '\0' && at + 1 < size && at < 40; ++at) {
    const char c = line[at];
    out[at] = c >= ' ' && c < 0x7F ? c : '?';
  }
  out[at] = '\0';
}

}  // namespace

bool BeginsWithNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '+' || *text == '-') ++text;
  return *text >= '0' && *text <= '9';
}

bool DescribeAreaLineFault(const char* line, char* text, size_t size) {
  if (line[0] == '\0') return false;
  if (!IsLetter(line[0])) {
    char quoted[48];
    Quote(line, quoted, sizeof quoted);
    std::snprintf(text, size, "'%s' is not an area line (%s) and is ignored; an area line begins with its letter",
                  quoted, kForm);
    return true;
  }
  const char letter = Upper(line[0]);
  const char* commas[4] = {};
  const char* at = line;
  // Each search starts just past the comma found before, and a fifth comma is never looked for.
  int found = 0;
  while (found < 4 && (at = std::strchr(at, ',')) != nullptr) commas[found++] = at++;
  // A path counts only when a comma closes it, so "B,/srv/b" lands here too.
  if (found < 2) {
    std::snprintf(text, size, "area %c has no path (%s), so it is off", letter, kForm);
    return true;
  }
  if (found < 3) {
    std::snprintf(text, size, "area %c has no comma after its description (%s), so it is off", letter, kForm);
    return true;
  }
  if (commas[2] == commas[1] + 1) {
    std::snprintf(text, size, "area %c has an empty description, so it is off", letter);
    return true;
  }
  if (found < 4) {
    std::snprintf(text, size, "area %c has no upload flag after a comma (%s), so neither downloads nor uploads are allowed",
                  letter, kForm);
    return true;
  }
  // In "C,/c,Files,,Y" the character after the third comma is the fourth comma itself: the field
  // is empty and is shown as missing.
  const char download = commas[2][1] == ',' ? '\0' : commas[2][1];
  const char upload = commas[3][1];
  if (IsFlag(download) && IsFlag(upload)) return false;
  char shown[16];
  if (!IsFlag(download) && !IsFlag(upload)) {
    char other[16];
    DescribeFlag(download, shown, sizeof shown);
    DescribeFlag(upload, other, sizeof other);
    std::snprintf(text, size, "area %c's download and upload flags are %s and %s, not Y or N, so neither is allowed",
                  letter, shown, other);
    return true;
  }
  // Exactly one flag is bad from here on.
  const bool downloadBad = !IsFlag(download);
  DescribeFlag(downloadBad ? download : upload, shown, sizeof shown);
  std::snprintf(text, size, "area %c's %s flag is %s, not Y or N, so %s are not allowed", letter,
                downloadBad ? "download" : "upload", shown, downloadBad ? "downloads" : "uploads");
  return true;
}

}  // namespace korvane
