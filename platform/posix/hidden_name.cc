// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/hidden_name.h"

#include <cstring>

#include "platform/posix/dos_name.h"

namespace korvane {

namespace {

constexpr std::string_view kPrefix = ".korvane~";
constexpr char kSeparator = '~';

// A tag cannot hold '~', so the first one after the prefix ends it, even when the name has its
// own, as README~1 does.
bool IsTag(std::string_view tag) {
  if (tag.empty() || tag.size() > static_cast<size_t>(kHiddenTagMax)) return false;
  for (const char c : tag) {
    const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
    if (!fits) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> HiddenName(std::string_view name, std::string_view tag) {
  const std::optional<std::string> canonical = CanonicalDosName(name);
  if (!canonical || !IsTag(tag)) return std::nullopt;
  std::string hidden(kPrefix);
  hidden.append(tag).push_back(kSeparator);
  // Capitals give readme.txt and README.TXT the same hidden name.
  return hidden.append(DosUpper(*canonical));
}

bool ParseHiddenName(std::string_view onDisk, char* name, char* tag) {
  if (!onDisk.starts_with(kPrefix)) return false;
  onDisk.remove_prefix(kPrefix.size());
  const size_t separator = onDisk.find(kSeparator);
  if (separator == std::string_view::npos) return false;
  const std::string_view tagPart = onDisk.substr(0, separator);
  const std::string_view namePart = onDisk.substr(separator + 1);
  // These checks also bound the copies below: a stored name has at most 8 + 1 + 3 characters, 13
  // bytes with the terminator. On failure neither buffer is touched.
  if (!IsTag(tagPart) || !IsStoredDosName(namePart) || DosUpper(namePart) != namePart) return false;
  std::memcpy(tag, tagPart.data(), tagPart.size());
  tag[tagPart.size()] = '\0';
  std::memcpy(name, namePart.data(), namePart.size());
  name[namePart.size()] = '\0';
  return true;
}

}  // namespace korvane
