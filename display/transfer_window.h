// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/screen.h"
#include "yapp/transfer_context.h"

namespace korvane {

/// The box in the top left corner that shows a transfer while it runs.
/// It only writes to the screen; it reads the transfer it is handed.
/// Given a clock (the running server), a cell is written only when what it
/// shows changes, and the byte count at most every kCountTicks ticks (its
/// last value is always shown before anything else is, and by
/// ShowPendingByteCount). Without one every call draws, so that a test sees
/// each call the engine makes.
class TransferWindow {
 public:
  /// Two ticks: about 9 times a second.
  static constexpr uint32_t kCountTicks = 2;

  explicit TransferWindow(Screen& screen, Clock* clock = nullptr) : screen_(screen), clock_(clock) {}

  /// Clears the screen and draws the frame with its fixed texts.
  void DrawTransferWindow();
  /// The name of the transfer's state and that state's own message.
  void ShowState(const TransferContext& transfer);
  /// Message index (0 to 15) on the message line; 0 only blanks it.
  void ShowMessage(int index);
  /// Name and size from the transfer's headerText on the Header line.
  void ShowHeader(const TransferContext& transfer);
  /// The count of bytes moved, as a plain number.
  void ShowByteCount(const TransferContext& transfer);
  /// A count held back by the rate limit goes out now.
  void ShowPendingByteCount();
  void GotoXY(int column, int row);
  /// Clears the whole screen once the transfer is over.
  void ClearScreen();

 private:
  void Write(std::string_view text);
  void WriteByteCount(int64_t count);

  Screen& screen_;
  Clock* clock_;
  int shownState_ = -1;    // none since the frame was drawn
  int shownMessage_ = -1;
  bool countShown_ = false;
  uint32_t countShownAt_ = 0;
  bool countPending_ = false;
  int64_t pendingCount_ = 0;
};

}  // namespace korvane
