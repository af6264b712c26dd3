// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <vector>

namespace korvane::e2e {

/// A program in an 80x25 tmux pane of a private tmux server, for tests of
/// the terminal console: what the screen shows, keys typed into it.
class TmuxPane {
 public:
  explicit TmuxPane(std::string scratchDir);
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;
  ~TmuxPane();

  /// Runs the shell command in the pane.
  bool Start(const std::string& command, std::string& error);
  /// The 25 rows as characters (UTF-8 decoded), trailing blanks dropped.
  std::vector<std::u32string> Rows();
  /// The screen with its attributes as escape sequences (capture-pane -e).
  std::string RowsWithAttributes();
  bool SendKeys(const std::vector<std::string>& keys);
  /// The title that the pane's program gave its terminal, if any.
  std::string Title();
  /// True while the terminal shows its cursor.
  bool CursorShown();
  /// True when the pane's program has ended (the pane stays for a look).
  bool Dead();

  /// Columns and rows counted from 1, as the console places its texts.
  static std::u32string At(const std::vector<std::u32string>& rows, int column, int row, size_t length);
  static std::u32string FromUtf8(const std::string& text);
  static std::string ToUtf8(const std::u32string& text);
  /// The rows as UTF-8 lines, for failure messages.
  static std::string Text(const std::vector<std::u32string>& rows);

 private:
  bool Tmux(const std::vector<std::string>& args, std::string* out = nullptr);

  std::string scratch_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace korvane::e2e
