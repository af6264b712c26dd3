// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/e2e/tmux_pane.h"

#include <unistd.h>

#include "tests/e2e/child_process.h"

namespace korvane::e2e {

namespace {

// Controls a pane by running one short tmux client command per request and turning its output into
// values the tests can compare. The requests go through Tmux(), which addresses a private tmux
// server by its socket name; Start creates that server and has to come first, and the destructor
// kills it. Screen text is decoded to one char32_t per character, so that a column number can
// serve as an index.
constexpr int kTmuxMs = 10000;

}  // namespace

// The process id separates test programs running at once, and the object's address separates panes
// within one program.
TmuxPane::TmuxPane(std::string scratchDir)
    : scratch_(std::move(scratchDir)), socket_("korvane-e2e-" + std::to_string(getpid()) + "-" +
                                               std::to_string(reinterpret_cast<uintptr_t>(this) % 100000)) {}

TmuxPane::~TmuxPane() {
  if (started_) Tmux({"kill-server"});
}

bool TmuxPane::Tmux(const std::vector<std::string>& args, std::string* out) {
  // A socket of its own and an empty configuration keep the user's tmux sessions and settings out
  // of the tests; -u makes tmux use UTF-8.
  std::vector<std::string> all{"-L", socket_, "-f", "/dev/null", "-u"};
  all.insert(all.end(), args.begin(), args.end());
  RunResult run = RunToEnd(ChildSpec{"/usr/bin/tmux", all, scratch_, "", "", {"LANG=C.UTF-8", "TERM=xterm"}},
                           scratch_, kTmuxMs);
  if (out) *out = run.out;
  return run.exitCode == 0;
}

bool TmuxPane::Start(const std::string& command, std::string& error) {
  // Set before the attempt, so the destructor also cleans up after a start that failed halfway.
  started_ = true;
  if (!Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "main", command})) {
    error = "tmux did not start the pane";
    return false;
  }
  // Keeps the pane once its command has ended, which Dead() relies on. The option is set on a
  // session, so it follows new-session.
  Tmux({"set-option", "-t", "main", "remain-on-exit", "on"});
  return true;
}

std::vector<std::u32string> TmuxPane::Rows() {
  std::string text;
  Tmux({"capture-pane", "-p", "-t", "main"}, &text);
  std::vector<std::u32string> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(FromUtf8(text.substr(start, end - start)));
    start = end + 1;
  }
  // Callers can count on 25 rows: a short capture is filled up with empty ones, and a failed
  // capture gives 25 empty rows.
  rows.resize(25);
  return rows;
}

std::string TmuxPane::RowsWithAttributes() {
  std::string text;
  Tmux({"capture-pane", "-p", "-e", "-t", "main"}, &text);
  return text;
}

bool TmuxPane::SendKeys(const std::vector<std::string>& keys) {
  // Keys go by tmux's names, such as M-x or Escape; other words are typed as they stand.
  std::vector<std::string> args{"send-keys", "-t", "main"};
  args.insert(args.end(), keys.begin(), keys.end());
  return Tmux(args);
}

std::string TmuxPane::Title() {
  std::string text;
  Tmux({"display-message", "-p", "-t", "main", "#{pane_title}"}, &text);
  return text;
}

bool TmuxPane::CursorShown() {
  std::string text;
  Tmux({"display-message", "-p", "-t", "main", "#{cursor_flag}"}, &text);
  // The flag prints as 1 or 0 and a line end, so only the start is compared. A failed query leaves
  // the text empty and counts as false.
  return text.rfind("1", 0) == 0;
}

bool TmuxPane::Dead() {
  std::string text;
  Tmux({"display-message", "-p", "-t", "main", "#{pane_dead}"}, &text);
  return text.rfind("1", 0) == 0;
}

std::u32string TmuxPane::At(const std::vector<std::u32string>& rows, int column, int row, size_t length) {
  if (row < 1 || static_cast<size_t>(row) > rows.size()) return {};
  std::u32string line = rows[static_cast<size_t>(row - 1)];
  // Captured rows lack their trailing blanks, so the line is padded before the cut. At(rows, 12,
  // 6, 10) takes rows[5], pads it to at least 21 characters and returns indexes 11 to 20. The
  // column must be at least 1.
  line.resize(std::max(line.size(), static_cast<size_t>(column - 1) + length), U' ');
  return line.substr(static_cast<size_t>(column - 1), length);
}

std::u32string TmuxPane::FromUtf8(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The shift leaves the lead byte's payload bits: E2 94 82 has two further bytes, so the mask
    // is 0x0F and the code grows from 0x2 to 0x94 to 0x2502, a vertical box line.
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<size_t>(k) < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
    }
    out.push_back(code);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string TmuxPane::ToUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // For example U+2190, the left arrow, becomes E2 86 90.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string TmuxPane::Text(const std::vector<std::u32string>& rows) {
  std::string text;
  for (const std::u32string& row : rows) text += ToUtf8(row) + "\n";
  return text;
}

}  // namespace korvane::e2e
