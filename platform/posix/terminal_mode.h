// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// The operator's terminal in keyboard mode: no line editing, no echo, CR
/// kept as CR, Ctrl-S/Ctrl-Q/Ctrl-Z/Ctrl-\ passed as bytes; Ctrl-C still
/// sends SIGINT, which asks the server to stop. The saved settings come back
/// on every way out: Restore() at the normal end, an atexit handler for
/// exit(), and handlers for the fatal signals that restore and then let the
/// signal do what it did before.
class TerminalMode {
 public:
  /// Puts the terminal on fd into keyboard mode; false (and nothing changed)
  /// when fd is no terminal or cannot be set.
  static bool EnterKeyboardMode(int fd);
  /// Puts the saved settings back; harmless when there are none, safe in a
  /// signal handler and when called more than once.
  static void Restore();
};

}  // namespace korvane
