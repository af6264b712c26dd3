// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_screen.h"

#include <gtest/gtest.h>

namespace korvane::sim {
namespace {

void PutText(SimScreen& screen, const std::string& text) {
  // The cast keeps bytes above 0x7F in the range 0 to 255 where char is signed.
  for (char c : text) screen.Put(static_cast<uint8_t>(c));
}

std::string Blanks(size_t count) { return std::string(count, ' '); }

TEST(SimScreen, StartsBlankWithTheCursorAtTheTopLeft) {
  SimScreen screen;
  for (int row = 1; row <= SimScreen::kRows; ++row) EXPECT_EQ(screen.Row(row), Blanks(80));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(SimScreen, ControlBytesMoveTheCursorAsTheConsoleDoes) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string row1;
    std::string row2;
    int column;
    int row;
  };
  // The last two numbers in each entry are the final column and row. In "AB\nC" the line feed
  // leaves the cursor at column 3 of row 2, so C lands there and the cursor ends at 4, 2.
  const Row rows[] = {
      {"text advances", "OK", "OK", "", 3, 1},
      {"CR returns to column 1", "AB\rC", "CB", "", 2, 1},
      {"LF goes down and keeps the column", "AB\nC", "AB", "  C", 4, 2},
      {"CR LF starts a new line", "AB\r\nCD", "AB", "CD", 3, 2},
      {"BS steps back and erases nothing", "AB\b", "AB", "", 2, 1},
      {"BS overwrites when text follows", "AB\bX", "AX", "", 3, 1},
      {"BS stops at column 1", "\b\bA", "A", "", 2, 1},
      {"BEL shows nothing", "A\aB", "AB", "", 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimScreen screen;
    PutText(screen, row.bytes);
    // Only the expected length is read, so the table need not spell out the blanks that follow the
    // text.
    EXPECT_EQ(screen.Text(1, 1, static_cast<int>(row.row1.size())), row.row1);
    EXPECT_EQ(screen.Text(1, 2, static_cast<int>(row.row2.size())), row.row2);
    EXPECT_EQ(screen.CursorColumn(), row.column);
    EXPECT_EQ(screen.CursorRow(), row.row);
  }
}

TEST(SimScreen, BelIsCountedAndWrittenButNotDrawn) {
  SimScreen screen;
  PutText(screen, "\a\a");
  EXPECT_EQ(screen.bells, 2);
  EXPECT_EQ(screen.Row(1), Blanks(80));
  EXPECT_EQ(screen.Written(), "\a\a");
}

TEST(SimScreen, TheEightyFirstByteWrapsToTheNextRow) {
  SimScreen screen;
  // Exactly 80 bytes are enough to move the cursor to row 2; the 81st is then drawn there without
  // a further step.
  PutText(screen, std::string(80, 'x'));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 2);
  screen.Put('y');
  EXPECT_EQ(screen.Row(1), std::string(80, 'x'));
  EXPECT_EQ(screen.Cell(1, 2), 'y');
}

TEST(SimScreen, ALineFeedOnTheBottomRowScrollsUp) {
  SimScreen screen;
  for (int line = 1; line <= 26; ++line) PutText(screen, "line " + std::to_string(line) + "\r\n");
  EXPECT_EQ(screen.Text(1, 1, 6), "line 3");
  EXPECT_EQ(screen.Text(1, 24, 7), "line 26");
  EXPECT_EQ(screen.Row(25), Blanks(80));
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(SimScreen, WrappingOnTheBottomRowScrollsUp) {
  SimScreen screen;
  screen.SetCursor(1, 25);
  // The 80th z fills the last cell of row 25 and scrolls at once, which lifts the z row to 24 and
  // leaves a blank row for the exclamation mark.
  PutText(screen, std::string(80, 'z') + "!");
  EXPECT_EQ(screen.Row(24), std::string(80, 'z'));
  EXPECT_EQ(screen.Cell(1, 25), '!');
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(SimScreen, ClearBlanksTheGridAndRestartsTheStreamButKeepsTheWholeRecord) {
  SimScreen screen;
  PutText(screen, "before\r\nmore");
  screen.Clear();
  EXPECT_EQ(screen.Row(1), Blanks(80));
  EXPECT_EQ(screen.Row(2), Blanks(80));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.clears, 1);
  EXPECT_EQ(screen.Written(), "");
  PutText(screen, "after");
  EXPECT_EQ(screen.Written(), "after");
  // No separator marks the clear in the full record; the two texts simply join.
  EXPECT_EQ(screen.AllWritten(), "before\r\nmoreafter");
}

TEST(SimScreen, SetCursorPlacesTheNextByteAndStaysOnTheGrid) {
  SimScreen screen;
  screen.SetCursor(10, 5);
  screen.Put('Q');
  EXPECT_EQ(screen.Cell(10, 5), 'Q');
  // Each coordinate is clamped on its own: column 0 becomes 1 while row 99 becomes 25.
  screen.SetCursor(0, 99);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  screen.SetCursor(200, 0);
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(SimScreen, CodePageBytesAreKeptAsTheyCame) {
  SimScreen screen;
  // 0x1B is in the string on purpose: Put has no case for it, so it is stored in a cell like the
  // box bytes.
  const std::string box = "\xC9\xCD\xBB\x1B";
  PutText(screen, box);
  EXPECT_EQ(screen.Text(1, 1, 4), box);
}

TEST(SimScreen, TextStopsAtTheEndOfTheRow) {
  SimScreen screen;
  screen.SetCursor(78, 3);
  PutText(screen, "abc");
  // The request for 10 bytes is cut to the 3 columns left, 78 to 80, and does not run on into row
  // 4.
  EXPECT_EQ(screen.Text(78, 3, 10), "abc");
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 4);
  EXPECT_EQ(screen.Text(81, 3, 1), "");
  EXPECT_EQ(screen.Row(26), "");
}

}  // namespace
}  // namespace korvane::sim
