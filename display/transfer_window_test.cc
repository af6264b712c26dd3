// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/transfer_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/window_texts.h"
#include "platform/sim/sim_screen.h"

namespace korvane {
namespace {

// Checks what TransferWindow leaves on a simulated screen, both as cells at a column and row and
// as the raw bytes written. The fixture's window has no clock, so every call draws at once and
// nothing is skipped or held back. Most tests draw the frame, fill the shared transfer, call one
// Show method and compare its line, usually with a cell or more beyond it to catch text that runs
// on. The two tests of window_texts.h check the tables themselves, since the window relies on
// their fixed widths.
std::string Repeat(char c, int count) { return std::string(static_cast<size_t>(count), c); }

// A frame row: its two corners or sides and 41 columns between. Appended, as
// a literal before a temporary string makes GCC 12 warn falsely at -O3.
std::string FrameRow(char left, char fill, char right) {
  return std::string(1, left).append(41, fill).append(1, right);
}

// Fills headerText as "name NUL size NUL" with NULs behind, as the engine does.
void SetHeader(TransferContext& transfer, const std::string& name, const std::string& size) {
  // Clearing first supplies both NULs and removes a longer header from before. Name, NUL and size
  // together must leave room for the last NUL, as the copies check nothing.
  std::memset(transfer.headerText, 0, sizeof transfer.headerText);
  std::memcpy(transfer.headerText, name.data(), name.size());
  std::memcpy(transfer.headerText + name.size() + 1, size.data(), size.size());
}

class TransferWindowTest : public ::testing::Test {
 protected:
  // Declared before window, which keeps a reference to it.
  sim::SimScreen screen;
  TransferWindow window{screen};
  TransferContext transfer;
};

TEST_F(TransferWindowTest, DrawsTheFrameAndItsFixedTexts) {
  // Moves the cursor off the corner: without a clear the frame would start one column too far
  // right.
  screen.Put('Z');
  window.DrawTransferWindow();

  const std::string side = FrameRow('\xB3', ' ', '\xB3');
  // Columns count from 1 and string positions from 0, hence the 1 taken off. The text replaces as
  // many blanks, so the row stays 43 wide.
  auto inside = [&side](int column, const std::string& text) {
    std::string row = side;
    row.replace(static_cast<size_t>(column - 1), text.size(), text);
    return row;
  };
  const std::string expected[12] = {
      FrameRow('\xDA', '\xC4', '\xBF'),
      inside(3, "     YAPP File Transfer Protocol      "),
      side,
      inside(4, "Header:"),
      inside(5, "Bytes:"),
      inside(5, "STATE:"),
      side,
      side,
      side,
      inside(3, "         Press <ESC> to Abort         "),
      side,
      FrameRow('\xC0', '\xC4', '\xD9'),
  };
  for (int row = 1; row <= 12; ++row) {
    SCOPED_TRACE(row);
    // The blanks show that nothing lies to the right of the box on the 80-column screen.
    EXPECT_EQ(screen.Row(row), expected[row - 1] + Repeat(' ', 80 - 43));
  }
  EXPECT_EQ(screen.Row(13), Repeat(' ', 80));
  EXPECT_EQ(screen.clears, 1);
}

TEST_F(TransferWindowTest, WritesEachFrameLineWithALineEnd) {
  window.DrawTransferWindow();
  const std::string& written = screen.Written();
  ASSERT_GE(written.size(), 12u * 45u);
  for (int line = 0; line < 12; ++line) {
    SCOPED_TRACE(line);
    EXPECT_EQ(written.substr(static_cast<size_t>(line) * 45 + 43, 2), "\r\n");
  }
}

TEST_F(TransferWindowTest, StateNamesAreTenCharactersNameFirst) {
  const char* names[kTransferStateCount] = {
      "SendInit", "SendInit",  "SendHeader", "SendData",   "SendEof",  "SendEOT", "RcvWait",
      "RcvHeader", "RcvData", "SndABORT",   "WaitAbtAck", "RcdABORT", "Start"};
  for (int i = 0; i < kTransferStateCount; ++i) {
    SCOPED_TRACE(i);
    const std::string name = names[i];
    // RcvWait has 7 letters and so needs 3 blanks. The fixed width keeps a name from running out
    // of its field.
    EXPECT_EQ(std::string(kStateNames[i]), name + Repeat(' ', kStateNameWidth - static_cast<int>(name.size())));
  }
}

TEST_F(TransferWindowTest, MessagesAreThirtyEightCharactersWithTheirBlanks) {
  // Blanks are given as counts, so that a wrong one is easy to spot: 9 + 20 + 9 make the 38 of the
  // Esc hint.
  struct Row {
    const char* text;
    int before;
    int after;
  };
  const Row rows[kStatusMessageCount] = {
      {"", 0, 0},
      {"", 38, 0},
      {"YAPP File Transfer Protocol", 5, 6},
      {"Press <ESC> to Abort", 9, 9},
      {"Initializing TNC", 0, 22},
      {"Ready to Send - Awaiting Rcv Ready", 0, 4},
      {"Ready to Receive - Awaiting Send Ready", 0, 0},
      {"SEND COMPLETE - Awaiting Final Ack", 0, 4},
      {"TRANSFER COMPLETED OK", 0, 17},
      {"Returning to Terminal Mode", 6, 6},
      {"Abort Request Sent - Awaiting Ack", 0, 5},
      {"Transfer cancelled by other station", 0, 3},
      {"Transfer cancelled - Timeout", 0, 10},
      {"Transfer cancelled", 0, 20},
      {"Transfer cancelled - DISCONNECTED", 0, 5},
      {"Unexpected packet type during Send !", 0, 2},
  };
  for (int i = 0; i < kStatusMessageCount; ++i) {
    SCOPED_TRACE(i);
    const Row& row = rows[i];
    EXPECT_EQ(std::string(kStatusMessages[i]), Repeat(' ', row.before) + row.text + Repeat(' ', row.after));
    // Message 0 is empty by design and exempt from the width.
    if (i > 0) {
      EXPECT_EQ(kStatusMessages[i].size(), 38u);
    }
  }
}

TEST_F(TransferWindowTest, ShowStateShowsEachStatesNameAndMessage) {
  struct Row {
    TransferState state;
    const char* name;
    int message;  // -1: the line keeps what it had
  };
  const Row rows[] = {
      {SendInit, "SendInit  ", 5},    {SendInitRetry, "SendInit  ", 5},
      {SendHeader, "SendHeader", 1},  {SendData, "SendData  ", 1},
      {SendEof, "SendEof   ", 7},     {SendEOT, "SendEOT   ", 8},
      {RcvWait, "RcvWait   ", 6},     {RcvHeader, "RcvHeader ", -1},
      {RcvData, "RcvData   ", 1},     {SndABORT, "SndABORT  ", 13},
      {WaitAbtAck, "WaitAbtAck", 10}, {RcdABORT, "RcdABORT  ", 11},
      {Start, "Start     ", 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    window.DrawTransferWindow();
    // No state puts this message up, so finding it afterwards proves that the state left the line
    // alone, as RcvHeader must.
    window.ShowMessage(kMessageUnexpected);
    // Something long in the state's place shows that it is blanked to the box's edge.
    window.GotoXY(12, 6);
    for (int i = 0; i < 31; ++i) screen.Put('#');
    transfer.state = row.state;

    window.ShowState(transfer);

    // 10 characters of name and 21 blanks replace the 31 marks in columns 12 to 42; the last cell
    // is the box's side in column 43, still whole.
    EXPECT_EQ(screen.Text(12, 6, 32), std::string(row.name) + Repeat(' ', 21) + "\xB3");
    const int shown = row.message < 0 ? static_cast<int>(kMessageUnexpected) : row.message;
    EXPECT_EQ(screen.Text(3, 8, 38), std::string(kStatusMessages[shown]));
  }
}

TEST_F(TransferWindowTest, ShowMessageBlanksTheLineBeforeEachMessage) {
  window.DrawTransferWindow();
  window.ShowMessage(kMessageReadyToReceive);
  // After the longest text, index 0 must leave only blanks.
  window.ShowMessage(kMessageNone);
  EXPECT_EQ(screen.Text(3, 8, 38), Repeat(' ', 38));
  window.ShowMessage(kMessageCancelled);
  EXPECT_EQ(screen.Text(3, 8, 38), "Transfer cancelled" + Repeat(' ', 20));
  EXPECT_EQ(screen.Cell(43, 8), 0xB3);
}

TEST_F(TransferWindowTest, HeaderLineOfASentFileEndsInColumn37) {
  window.DrawTransferWindow();
  // Both fields come padded: the name to 15, the size to 10. The name's blanks are cut by the
  // reduction and put back by the window, so the size field fills columns 28 to 37.
  SetHeader(transfer, "README.TXT     ", "       512");

  window.ShowHeader(transfer);

  EXPECT_EQ(screen.Text(12, 4, 27), "README.TXT" + Repeat(' ', 13) + "512 ");
  EXPECT_EQ(screen.Cell(37, 4), '2');
}

TEST_F(TransferWindowTest, HeaderLineShowsAReceivedNameReduced) {
  struct Row {
    const char* name;
    std::string field;
    std::string size;
    std::string line;
  };
  const Row rows[] = {
      {"long name with drive and directories", "C:\\FILES\\LONGFILENAME.TEXT", "640",
       "LONGFILE.TEX    640"},
      {"two dots give 16 blanks", "..", "640", Repeat(' ', 16) + "640"},
      {"a trailing backslash gives 16 blanks", "C:\\FILES\\", "12", Repeat(' ', 16) + "12"},
      {"size text as we send it", "DATA.BIN", "       512", "DATA.BIN" + Repeat(' ', 15) + "512"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    window.DrawTransferWindow();
    SetHeader(transfer, row.field, row.size);

    window.ShowHeader(transfer);

    // The blank added at the end catches anything written after the size.
    EXPECT_EQ(screen.Text(12, 4, static_cast<int>(row.line.size()) + 1), row.line + " ");
  }
}

TEST_F(TransferWindowTest, LongSizeFieldRunsOverTheBoxUpToEightyOneCharacters) {
  window.DrawTransferWindow();
  SetHeader(transfer, "A.B", Repeat('9', 30));
  const size_t before = screen.Written().size();
  window.ShowHeader(transfer);
  // 16 characters of name column and 30 of size are written unclipped, from column 12 to 57,
  // across the box's side in column 43.
  EXPECT_EQ(screen.Written().size() - before, 16u + 30u);
  EXPECT_EQ(screen.Text(12, 4, 46), "A.B" + Repeat(' ', 13) + Repeat('9', 30));

  SetHeader(transfer, "A.B", Repeat('8', 200));
  const size_t start = screen.Written().size();
  window.ShowHeader(transfer);
  // Of the 200 digits 65 fit, as 16 + 65 is the limit of 81. Comparing the written bytes, not the
  // cells, shows exactly where the output stops.
  EXPECT_EQ(screen.Written().substr(start), "A.B" + Repeat(' ', 13) + Repeat('8', 65));
}

TEST_F(TransferWindowTest, HeaderWithoutNulShowsAnEmptySize) {
  window.DrawTransferWindow();
  // The name takes up all the text there is, so no size field follows it. The name is cut to 8 and
  // padded to 16.
  std::memset(transfer.headerText, 'N', kHeaderTextMax);
  transfer.headerText[kHeaderTextMax] = '\0';
  const size_t start = screen.Written().size();
  window.ShowHeader(transfer);
  EXPECT_EQ(screen.Written().substr(start), Repeat('N', 8) + Repeat(' ', 8));
}

TEST_F(TransferWindowTest, HeaderBytesThatWouldMoveTheCursorShowAsQuestionMarks) {
  window.DrawTransferWindow();
  // The control bytes pass through the name's reduction and are replaced afterwards, one for one:
  // A?.B? is 5 characters and gets 11 blanks.
  SetHeader(transfer, "A\r.B\b", std::string("1\n\a\t2"));
  window.ShowHeader(transfer);
  EXPECT_EQ(screen.Text(12, 4, 21), "A?.B?" + Repeat(' ', 11) + "1???2");
  // The BEL in the size field must not reach the screen at all.
  EXPECT_EQ(screen.bells, 0);
}

TEST_F(TransferWindowTest, ByteCountIsThePlainNumber) {
  window.DrawTransferWindow();
  transfer.bytesMoved = 0;
  window.ShowByteCount(transfer);
  EXPECT_EQ(screen.Text(12, 5, 2), "0 ");
  // More than 32 bits can hold, so a narrowed count would show here.
  transfer.bytesMoved = 5000000000;
  window.ShowByteCount(transfer);
  EXPECT_EQ(screen.Text(12, 5, 11), "5000000000 ");
}

TEST_F(TransferWindowTest, GotoXYPutsTheCursorAtColumnAndRow) {
  // Different values for column and row, so that a swap would fail.
  window.GotoXY(12, 6);
  EXPECT_EQ(screen.CursorColumn(), 12);
  EXPECT_EQ(screen.CursorRow(), 6);
}

}  // namespace
}  // namespace korvane
