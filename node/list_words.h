// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string_view>
#include <vector>

namespace korvane {

/// The words of a node.cfg list (callsign patterns, address prefixes):
/// separated by blanks, tabs or commas, as many as a sysop likes.
inline std::vector<std::string_view> ListWords(std::string_view text) {
  const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    if (separator(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace korvane
