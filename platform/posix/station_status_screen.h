// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <memory>

#include "platform/posix/console_screen.h"
#include "platform/posix/poll_source.h"
#include "platform/posix/station_report.h"
#include "platform/screen.h"

namespace korvane {

/// The screen of a process that serves one station behind a dispatcher (or
/// none at all, under --stdio). It keeps the 80x25 grid the server draws on
/// and reads off it what the dispatcher's table shows: the dialogue's last
/// line, and the transfer window's header, byte count and state. Plain lines
/// of the dialogue go to lines, status reports to status; either may be
/// empty, and then nothing goes there.
class StationStatusScreen : public Screen, public PollSource {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  /// A change of the byte count alone is reported at most this often.
  static constexpr int64_t kByteReportIntervalMs = 250;

  StationStatusScreen(ConsoleOutput lines, ConsoleOutput status, NowMs now = MonotonicMs);

  void Put(uint8_t byte) override;
  void Clear() override;
  void SetCursor(int column, int row) override;
  void WindowBegins() override;

  void BeforeWait() override;
  void Finish();

  /// What the grid shows now.
  StationStatus Current() const;

 private:
  void LineFeed();
  std::string RowText(int row, int column, int width) const;
  void Report(bool force);

  std::unique_ptr<ConsoleScreen> lines_;
  ConsoleOutput status_;
  NowMs now_;
  uint8_t cells_[kRows][kColumns];
  int column_ = 1;
  int row_ = 1;
  bool windowMode_ = false;
  std::string direction_;
  StationStatus reported_;
  bool reportedOnce_ = false;
  bool changed_ = true;
  int64_t lastReportMs_ = 0;
};

}  // namespace korvane
