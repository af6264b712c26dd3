// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/transfer_window.h"

#include <cinttypes>
#include <cstdio>

#include "config/reduce_file_name.h"
#include "display/window_texts.h"
#include "platform/transfer_window_layout.h"

namespace korvane {

namespace {

// The frame in code page 437 box characters.
constexpr uint8_t kTopLeft = 0xDA;
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kTopRight = 0xBF;
constexpr uint8_t kVertical = 0xB3;
constexpr uint8_t kBottomLeft = 0xC0;
constexpr uint8_t kBottomRight = 0xD9;
// With its two sides the box is 43 columns wide; with top and bottom it is 12 rows high.
constexpr int kInsideWidth = 41;
constexpr int kSideLines = 10;

using Place = ScreenPlace;
// Places are column then row, both counted from 1. A 38-character text from column 3 ends in
// column 40, inside the box.
constexpr Place kTitlePlace{3, 2};
constexpr Place kHeaderLabelPlace{4, 4};
constexpr Place kHeaderPlace = kWindowHeaderPlace;
constexpr Place kBytesLabelPlace{5, 5};
constexpr Place kBytesPlace = kWindowBytesPlace;
constexpr Place kStateLabelPlace{5, 6};
constexpr Place kStatePlace = kWindowStatePlace;
constexpr Place kMessagePlace{3, 8};
constexpr Place kEscHintPlace{3, 10};

constexpr std::string_view kStateBlanks = "                               ";
static_assert(kStateBlanks.size() == kWindowFieldWidth);
constexpr int kHeaderNameWidth = kWindowHeaderNameWidth;
constexpr int kHeaderLineMax = 81;

// The bytes a console acts on instead of showing them; a header comes from
// the station and must not move the cursor or ring the bell.
bool ConsoleActsOn(uint8_t byte) {
  return byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r';
}

}  // namespace

// Writes wherever the cursor stands, so callers place it first.
void TransferWindow::Write(std::string_view text) {
  for (char c : text) screen_.Put(static_cast<uint8_t>(c));
}

void TransferWindow::GotoXY(int column, int row) { screen_.SetCursor(column, row); }

// A count still held back is dropped here; to leave the last value on screen, call
// ShowPendingByteCount first.
void TransferWindow::ClearScreen() {
  shownState_ = -1;
  shownMessage_ = -1;
  countPending_ = false;
  screen_.Clear();
}

void TransferWindow::DrawTransferWindow() {
  // The cleared screen shows neither state nor message, so both are forgotten; otherwise an
  // unchanged one would be skipped and its line stay empty.
  shownState_ = -1;
  shownMessage_ = -1;
  // Lets the first count in the new frame through at once, however recent the last one was.
  countShown_ = false;
  countPending_ = false;
  screen_.Clear();
  screen_.WindowBegins();
  auto line = [this](uint8_t left, uint8_t fill, uint8_t right) {
    screen_.Put(left);
    for (int i = 0; i < kInsideWidth; ++i) screen_.Put(fill);
    screen_.Put(right);
    screen_.Put('\r');
    screen_.Put('\n');
  };
  line(kTopLeft, kHorizontal, kTopRight);
  for (int i = 0; i < kSideLines; ++i) line(kVertical, ' ', kVertical);
  line(kBottomLeft, kHorizontal, kBottomRight);

  GotoXY(kTitlePlace.column, kTitlePlace.row);
  Write(kStatusMessages[kMessageTitle]);
  GotoXY(kHeaderLabelPlace.column, kHeaderLabelPlace.row);
  Write("Header:");
  GotoXY(kBytesLabelPlace.column, kBytesLabelPlace.row);
  Write("Bytes:");
  GotoXY(kStateLabelPlace.column, kStateLabelPlace.row);
  Write("STATE:");
  GotoXY(kEscHintPlace.column, kEscHintPlace.row);
  Write(kStatusMessages[kMessageEscHint]);
}

// The state indexes both tables unchecked, so it must be below kTransferStateCount.
void TransferWindow::ShowState(const TransferContext& transfer) {
  const int state = transfer.state;
  if (clock_ == nullptr || state != shownState_) {
    ShowPendingByteCount();
    shownState_ = state;
    GotoXY(kStatePlace.column, kStatePlace.row);
    Write(kStateBlanks);
    GotoXY(kStatePlace.column, kStatePlace.row);
    Write(kStateNames[state]);
  }
  // Outside the test above on purpose: a message put up by other means gives way to the state's
  // own at the next call, even when the state is the same.
  if (kStateMessages[state] != kKeepMessage) ShowMessage(kStateMessages[state]);
}

void TransferWindow::ShowMessage(int index) {
  if (index < 0 || index >= kStatusMessageCount) return;
  if (clock_ != nullptr && index == shownMessage_) return;
  ShowPendingByteCount();
  shownMessage_ = index;
  GotoXY(kMessagePlace.column, kMessagePlace.row);
  // Index 0 is the empty text, so after these blanks nothing more appears for it.
  Write(kStatusMessages[kMessageBlank]);
  GotoXY(kMessagePlace.column, kMessagePlace.row);
  Write(kStatusMessages[index]);
}

void TransferWindow::ShowHeader(const TransferContext& transfer) {
  constexpr int kTextSize = sizeof transfer.headerText;
  const char* text = transfer.headerText;

  // The name field ends at the first NUL, the size field at the next; the
  // buffer's end ends both, so nothing beyond the header is ever read.
  char name[kTextSize + 1];
  int nameEnd = 0;
  while (nameEnd < kTextSize && text[nameEnd] != '\0') {
    name[nameEnd] = text[nameEnd];
    ++nameEnd;
  }
  name[nameEnd] = '\0';
  char reduced[kReducedNameMax + 1];
  // ReduceFileName needs a terminated text, hence the copy in name.
  ReduceFileName(name, reduced);

  char line[kHeaderLineMax + 1];
  // The padding puts the size at a fixed offset: a 12-character name is followed by 4 blanks, 16
  // characters in all, which leaves 65 of the 81 for the size.
  int length = std::snprintf(line, sizeof line, "%-*s ", kHeaderNameWidth, reduced);
  // Without a NUL in the buffer nameEnd is kTextSize, and the size stays empty.
  for (int i = nameEnd + 1; i < kTextSize && text[i] != '\0' && length < kHeaderLineMax; ++i) {
    line[length++] = text[i];
  }
  line[length] = '\0';
  // Done on the finished line, so it covers name and size alike; one byte replaces one byte and
  // the columns hold.
  for (int i = 0; i < length; ++i) {
    if (ConsoleActsOn(static_cast<uint8_t>(line[i]))) line[i] = '?';
  }

  GotoXY(kHeaderPlace.column, kHeaderPlace.row);
  Write(std::string_view(line, static_cast<size_t>(length)));
}

void TransferWindow::ShowByteCount(const TransferContext& transfer) {
  if (clock_ != nullptr) {
    const uint32_t now = clock_->Ticks();
    // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFFF to 1 is 2
    // ticks, enough to write. Only the newest held count is kept.
    if (countShown_ && now - countShownAt_ < kCountTicks) {
      countPending_ = true;
      pendingCount_ = transfer.bytesMoved;
      return;
    }
    // Held counts leave this time alone, so a steady stream of calls can't put off the next write
    // forever.
    countShownAt_ = now;
  }
  countShown_ = true;
  WriteByteCount(transfer.bytesMoved);
}

void TransferWindow::ShowPendingByteCount() {
  if (countPending_) WriteByteCount(pendingCount_);
}

void TransferWindow::WriteByteCount(int64_t bytes) {
  // Any count written makes a held one out of date.
  countPending_ = false;
  // The longest int64_t takes 20 characters with its sign, and a NUL.
  char count[24];
  std::snprintf(count, sizeof count, "%" PRId64, bytes);
  GotoXY(kBytesPlace.column, kBytesPlace.row);
  Write(count);
}

}  // namespace korvane
