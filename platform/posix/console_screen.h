// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/posix/poll_source.h"
#include "platform/screen.h"

namespace korvane {

/// Where the console's bytes go: standard output in the program, a string in tests.
using ConsoleOutput = std::function<void(std::string_view)>;

/// The local screen on a Linux console. On a terminal: ANSI clear and cursor
/// positioning, CP437 shown as UTF-8. CR, LF, BS, TAB and BEL act; every
/// other byte, ESC included, shows as its CP437 glyph, so nothing a station
/// sends can drive the terminal. Not on a terminal (a journal): no escape
/// sequences at all; an 80x25 grid is kept, the dialogue comes out a line
/// at each line feed, each tagged when a tag is given, and the status
/// window (from WindowBegins, or once the cursor is placed) comes out not at
/// all, or with ShowWindowRows its changed rows at most once a second and
/// when the screen is cleared. Silent: nothing at all comes out.
class ConsoleScreen : public Screen, public PollSource {
 public:
  enum class Mode { kTerminal, kPlain, kSilent };
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  /// How often changed window rows are written in plain mode.
  static constexpr int64_t kPlainRowIntervalMs = 1000;
  /// Terminal output is held at most this long, or this many bytes.
  static constexpr int64_t kFlushIntervalMs = 30;
  static constexpr size_t kFlushBytes = 4096;


  ConsoleScreen(Mode mode, ConsoleOutput out, NowMs now = MonotonicMs);

  void Put(uint8_t byte) override;
  void Clear() override;
  void SetCursor(int column, int row) override;
  void WindowBegins() override;

  /// Plain mode: whether the status window's rows come out at all. Off
  /// when the transfer log tells of transfers instead.
  void ShowWindowRows(bool show) { windowRows_ = show; }
  /// Plain mode: what goes before each dialogue line (a station's callsign,
  /// so that what it types cannot pass for a line of the server's own); an
  /// empty tag, none.
  void SetLineTag(std::function<std::string()> tag) { lineTag_ = std::move(tag); }

  /// Writes out what is held.
  void Flush();
  /// The end of the program: everything held goes out, and an open line is ended.
  void Finish();

  void BeforeWait() override;
  /// When changed window rows are due to come out in plain mode.
  int64_t NextDueMs() override;

 private:
  void PutTerminal(uint8_t byte);
  void PutPlain(uint8_t byte);
  void StoreCell(uint8_t byte);
  void LineFeed();
  void EmitRow(int row);
  void EmitDirtyRows();
  void MaybeFlush();

  Mode mode_;
  ConsoleOutput out_;
  NowMs now_;
  std::string held_;
  int64_t lastFlushMs_ = 0;
  int column_ = 1;
  int row_ = 1;
  // Plain mode only.
  uint8_t cells_[kRows][kColumns];
  bool dirty_[kRows] = {};
  bool windowMode_ = false;
  bool windowRows_ = true;
  std::function<std::string()> lineTag_;
  int64_t lastRowsMs_ = 0;
};

}  // namespace korvane
