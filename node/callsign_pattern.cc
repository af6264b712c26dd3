// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/callsign_pattern.h"

#include <algorithm>

#include "node/list_words.h"

namespace korvane {

namespace {

constexpr size_t kMaxBase = 6;
constexpr int kMaxSsid = 15;

// * any run, ? any one character; both texts upper-case.
bool Glob(std::string_view pattern, std::string_view text) {
  // star is the place of the latest * and resume the text position where its run ends for now.
  // Only that * is ever retried, so no recursion is needed.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The * first stands for an empty run.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the * takes one more character and matching starts again behind it: *ABC
      // against G4ABC takes G, then 4, and then ABC fits.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so whatever pattern is left needed more characters: 1? against 1 still
  // has its ? and fails.
  return p == pattern.size();
}

bool PatternCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '?'; }

// Some call of 1 to 6 characters fits: its fixed characters are few enough.
bool BaseCanMatch(std::string_view base) {
  // A ? counts as fixed because it needs a character, so seven of them are refused while a lone *
  // passes. An empty base has neither and fails, as in -5.
  const auto fixed = static_cast<size_t>(std::count_if(base.begin(), base.end(), [](char c) { return c != '*'; }));
  const bool star = fixed != base.size();
  return fixed <= kMaxBase && (fixed >= 1 || star);
}

bool SsidMatches(std::string_view pattern, int ssid) { return Glob(pattern, std::to_string(ssid)); }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

bool CallsignPatterns::Parse(std::string_view text, std::string& why) {
  std::vector<Pattern> parsed;
  for (const std::string_view listed : ListWords(text)) {
    const std::string word = Upper(listed);
    const auto fault = [&] {
      why = "'" + word + "' can match no callsign (1 to 6 letters or digits, optional -SSID 0 to 15, * and ?)";
      return false;
    };
    if (!std::all_of(word.begin(), word.end(), [](char c) { return PatternCharacter(c) || c == '-'; })) {
      return fault();
    }
    Pattern pattern;
    // Only the first dash splits the word. A second one stays in the SSID pattern, which then fits
    // no number.
    const size_t dash = word.find('-');
    pattern.base = word.substr(0, dash);
    if (!BaseCanMatch(pattern.base)) return fault();
    if (dash != std::string::npos) {
      pattern.anySsid = false;
      pattern.ssid = word.substr(dash + 1);
      // Written as digits, the number counts: -07 is SSID 7, as a login line takes it.
      if (!pattern.ssid.empty() && pattern.ssid.size() <= 2 &&
          std::all_of(pattern.ssid.begin(), pattern.ssid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        pattern.ssid = std::to_string(std::stoi(pattern.ssid));
      }
      bool some = false;
      // Trying every SSID settles whether the pattern is of use: 2? would need 20 to 29 and is
      // refused, as are 16 and an empty SSID.
      for (int ssid = 0; ssid <= kMaxSsid && !some; ++ssid) some = SsidMatches(pattern.ssid, ssid);
      if (!some) return fault();
    }
    parsed.push_back(std::move(pattern));
  }
  if (parsed.empty()) {
    why = "needs one or more callsign patterns";
    return false;
  }
  // Replaced only once every word has passed, so a fault leaves the old patterns in force.
  patterns_ = std::move(parsed);
  return true;
}

bool CallsignPatterns::Matches(const StationCall& call) const {
  // With no patterns this is false. Glob compares case exactly, so call.base must be upper-case
  // like the stored patterns.
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& pattern) {
    return Glob(pattern.base, call.base) && (pattern.anySsid || SsidMatches(pattern.ssid, call.ssid));
  });
}

}  // namespace korvane
