// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/dialogue_text.h"

#include <vector>

namespace korvane::station {

namespace {

// Interprets the text that a server sends over the line, and turns escapes typed by a user into
// bytes. The functions keep no state: each works only on its arguments, so a caller can apply them
// again whenever its buffer grows. LearnPrompt, EndsWithPrompt and WithoutPrompt rely on the same
// frame, two CRs, the prompt and a CR. FailureIn and HasLine cut a reply into lines and compare
// whole lines, FailureIn against a table of known wordings.
constexpr std::string_view kWelcome = "Welcome ";

/// A failure line: a fixed beginning and a fixed end.
struct FailureShape {
  std::string_view begins;
  std::string_view ends;
};

// A row with an empty end must equal the whole line; a row with both parts leaves room between
// them for a variable piece such as a file name.
constexpr FailureShape kFailures[] = {
    {"Unrecognised command '", "'"},
    {"Sorry - File Unavailable", ""},
    {"You forgot to specify a file area!!", ""},
    {"Please specify the area as A to Z !!", ""},
    {"Area ", " not active !!"},
    {"You cannot download from area ", " !!"},
    {"You cannot upload to area ", " !!"},
    {"You forgot to specify a file !!", ""},
    {"File '", "' not found !!"},
    {"File '", "' already exists !!"},
    {"Error in creating file '", "' !!"},
    {"Transfer aborted", ""},
};

// CR and LF each end a line, so blank lines are kept: "\r\rTransfer OK\r" gives "", "", "Transfer
// OK", "". The results are views into text and must not outlive it.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

bool Matches(std::string_view line, const FailureShape& shape) {
  // Keeps the two parts from sharing characters: "File ' not found !!" has 19 characters, but the
  // parts need 6 + 14 = 20, so one quote cannot serve as both.
  if (line.size() < shape.begins.size() + shape.ends.size()) return false;
  if (shape.ends.empty() && line != shape.begins) return false;
  return line.substr(0, shape.begins.size()) == shape.begins &&
         line.substr(line.size() - shape.ends.size()) == shape.ends;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> LearnPrompt(std::string_view received) {
  size_t at = 0;
  while ((at = received.find(kWelcome, at)) != std::string_view::npos) {
    // A welcome counts only at the start of a line; an occurrence inside a line is stepped over
    // and the search goes on.
    if (at == 0 || received[at - 1] == '\r' || received[at - 1] == '\n') break;
    ++at;
  }
  if (at == std::string_view::npos) return std::nullopt;
  // In "\rWelcome G4ABC to X\r\rok\r" the welcome starts at 1 and its CR is at 19; a second CR at
  // 20 makes the empty line, so the prompt runs from 21 up to the CR at 23.
  size_t lineEnd = received.find('\r', at);
  if (lineEnd == std::string_view::npos || lineEnd + 1 >= received.size()) return std::nullopt;
  if (received[lineEnd + 1] != '\r') return std::nullopt;
  size_t promptStart = lineEnd + 2;
  size_t promptEnd = received.find('\r', promptStart);
  if (promptEnd == std::string_view::npos) return std::nullopt;
  return std::string(received.substr(promptStart, promptEnd - promptStart));
}

bool EndsWithPrompt(std::string_view received, std::string_view prompt) {
  std::string frame = "\r\r" + std::string(prompt) + "\r";
  return received.size() >= frame.size() && received.substr(received.size() - frame.size()) == frame;
}

std::string_view WithoutPrompt(std::string_view received, std::string_view prompt) {
  if (!EndsWithPrompt(received, prompt)) return received;
  // The frame is prompt.size() + 3 long and one CR less is cut. With "Files>" a text of 22
  // characters keeps 14. The result is still a view into received.
  return received.substr(0, received.size() - prompt.size() - 2);  // keep the reply's own CR
}

std::optional<std::string> FailureIn(std::string_view reply) {
  for (std::string_view line : Lines(reply)) {
    for (const FailureShape& shape : kFailures) {
      // The first matching line wins, and it is copied so that it outlives the reply.
      if (Matches(line, shape)) return std::string(line);
    }
  }
  return std::nullopt;
}

bool HasLine(std::string_view reply, std::string_view line) {
  for (std::string_view each : Lines(reply)) {
    if (each == line) return true;
  }
  return false;
}

std::optional<std::string> DecodeEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    // Steps onto the character after the backslash; a backslash at the very end has none and fails
    // the whole text.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'e': out.push_back('\x1b'); break;
      case '0': out.push_back('\0'); break;
      case '\\': out.push_back('\\'); break;
      case 'x': {
        // Exactly two hex digits are needed: \x4A gives 4 * 16 + 10 = 74, the letter J.
        int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // Leaves i on the second digit; the loop's own increment then moves past it.
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace korvane::station
