#pragma once
#include <cstdint>
#include <string_view>

#include "platform/screen.h"
#include "yapp/transfer_context.h"

namespace korvane {

/// The box in the top left corner that shows a transfer while it runs.
/// It only writes to the screen; it reads the transfer it is handed.
class TransferWindow {
 public:
  explicit TransferWindow(Screen& screen) : screen_(screen) {}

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
  void GotoXY(int column, int row);
  /// Clears the whole screen once the transfer is over.
  void ClearScreen();

 private:
  void Write(std::string_view text);

  Screen& screen_;
};

}  // namespace korvane
