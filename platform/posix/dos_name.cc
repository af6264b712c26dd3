// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/dos_name.h"

#include <array>
#include <cstring>

namespace korvane {
namespace {

// Checks names against the 8.3 rules and matches them against search patterns. Split cuts the text
// at its one dot, and FieldsFit then checks lengths and characters, with wildcards allowed for
// patterns only. For a match, both sides are expanded to fixed fields of eight and three
// characters in capitals and compared place by place. A name or pattern that breaks the rules
// matches nothing.
constexpr size_t kNameField = 8;
constexpr size_t kExtensionField = 3;

// The characters that FAT refuses in a short name, besides blanks and
// control characters; the dot and the wildcards are dealt with apart.
bool Refused(unsigned char c) {
  // strchr also finds the string's closing zero, but a zero byte has already been caught by the
  // first test. Bytes from 0x80 up are let through.
  return c <= 0x20 || c == 0x7F || std::strchr("\"+,/:;<=>[\\]|", c) != nullptr;
}

bool IsWildcard(char c) { return c == '*' || c == '?'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Holds views into the caller's text, so it must not outlive that text.
struct Parts {
  std::string_view name;
  std::string_view extension;
  bool dot = false;
};

// Splits at the one dot; nothing when there are more.
std::optional<Parts> Split(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return Parts{text, {}, false};
  if (text.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  return Parts{text.substr(0, dot), text.substr(dot + 1), true};
}

bool FieldsFit(const Parts& parts, bool wildcards) {
  // An empty name fails, as in ".TXT", but an empty extension is fine, so "README." passes.
  if (parts.name.empty() || parts.name.size() > kNameField) return false;
  if (parts.extension.size() > kExtensionField) return false;
  for (std::string_view field : {parts.name, parts.extension}) {
    for (char c : field) {
      if (IsWildcard(c) ? !wildcards : Refused(static_cast<unsigned char>(c))) return false;
    }
  }
  return true;
}

// The fixed-width field of a directory entry: a '*' fills the rest with
// '?', and the end of the text is padded with blanks.
template <size_t N>
void Expand(std::string_view text, char* field) {
  size_t i = 0;
  for (; i < N && i < text.size(); ++i) {
    if (text[i] == '*') break;
    field[i] = Upper(text[i]);
  }
  const char fill = i < text.size() && text[i] == '*' ? '?' : ' ';
  for (; i < N; ++i) field[i] = fill;
}

using Template = std::array<char, kNameField + kExtensionField>;

Template ToTemplate(const Parts& parts) {
  Template t;
  Expand<kNameField>(parts.name, t.data());
  Expand<kExtensionField>(parts.extension, t.data() + kNameField);
  return t;
}

}  // namespace

std::optional<std::string> CanonicalDosName(std::string_view name) {
  const std::optional<Parts> parts = Split(name);
  if (!parts || !FieldsFit(*parts, false)) return std::nullopt;
  std::string canonical(parts->name);
  if (!parts->extension.empty()) canonical.append(".").append(parts->extension);
  return canonical;
}

bool IsStoredDosName(std::string_view name) {
  const std::optional<std::string> canonical = CanonicalDosName(name);
  // For a name that fits, the two differ only by a trailing dot; letter case is kept.
  return canonical && *canonical == name;
}

bool IsDosPattern(std::string_view pattern) {
  const std::optional<Parts> parts = Split(pattern);
  return parts && FieldsFit(*parts, true);
}

bool DosPatternMatches(std::string_view pattern, std::string_view name) {
  const std::optional<Parts> p = Split(pattern);
  const std::optional<Parts> n = Split(name);
  if (!p || !n || !FieldsFit(*p, true) || !FieldsFit(*n, false)) return false;
  const Template want = ToTemplate(*p);
  const Template have = ToTemplate(*n);
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

std::string DosUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

}  // namespace korvane
