// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/console_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Checks what ConsoleScreen puts out in each of its modes, with a string as the output and a clock
// that the tests move by hand. Write feeds the bytes in one at a time through Put. Taken flushes
// first and then empties the string, so it shows everything held; tests that read the string
// directly see only what the screen let go by itself.
struct Console {
  explicit Console(ConsoleScreen::Mode mode)
      : screen(mode, [this](std::string_view text) { out.append(text); }, [this] { return nowMs; }) {}
  void Write(const std::string& bytes) {
    for (const char c : bytes) screen.Put(static_cast<uint8_t>(c));
  }
  std::string Taken() {
    screen.Flush();
    std::string taken;
    taken.swap(out);
    return taken;
  }
  int64_t nowMs = 0;
  std::string out;
  // Last of the members because its constructor already reads the clock, so nowMs must have its
  // value by then.
  ConsoleScreen screen;
};

bool HasControlBytesOtherThan(const std::string& text, const std::string& allowed) {
  for (const char c : text) {
    const auto u = static_cast<uint8_t>(c);
    // The value is unsigned here; where char is signed, the bytes of UTF-8 glyphs would be
    // negative and count as below 0x20.
    if ((u < 0x20 || u == 0x7F) && allowed.find(c) == std::string::npos) return true;
  }
  return false;
}

TEST(ConsoleScreen, TerminalShowsBoxCharactersAsUtf8) {
  Console console(ConsoleScreen::Mode::kTerminal);
  console.Write("\xda\xc4\xbf\r\n\xb3 \xb3\r\n\xc0\xc4\xd9");
  // Each CR LF comes out as CR CR LF: the CR passes as it is, and the LF brings a CR of its own.
  EXPECT_EQ(console.Taken(), "┌─┐\r\r\n│ │\r\r\n└─┘");
}

TEST(ConsoleScreen, TerminalShowsEscAndOtherControlBytesAsGlyphs) {
  Console console(ConsoleScreen::Mode::kTerminal);
  // A station's attempt to clear the screen and set a title.
  console.Write("\x1b[2J\x1b]0;owned\x07!\x01\x0c\x7f");
  const std::string out = console.Taken();
  // Of the control bytes sent, only BEL acts. ESC, 0x01, 0x0C and 0x7F come out as glyphs.
  EXPECT_EQ(out, "←[2J←]0;owned\a!☺♀⌂");
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST(ConsoleScreen, TerminalLetsCrLfBsTabAndBelAct) {
  Console console(ConsoleScreen::Mode::kTerminal);
  console.Write("a\rb\nc\bd\te\a");
  EXPECT_EQ(console.Taken(), "a\rb\r\nc\bd\te\a");
}

TEST(ConsoleScreen, TerminalClearAndCursorUseAnsiSequences) {
  Console console(ConsoleScreen::Mode::kTerminal);
  console.screen.Clear();
  console.screen.SetCursor(12, 5);
  console.Write("512");
  // SetCursor takes the column first, but the ANSI sequence has the row first, so (12, 5) becomes
  // 5;12.
  EXPECT_EQ(console.Taken(), "\x1b[H\x1b[2J\x1b[5;12H512");
}

TEST(ConsoleScreen, TerminalOutputIsHeldUntilFlushOrTheProgramWaits) {
  Console console(ConsoleScreen::Mode::kTerminal);
  console.Write("abc");
  // Three bytes with the clock at rest reach neither the size limit nor the time limit.
  EXPECT_EQ(console.out, "");
  console.screen.BeforeWait();
  EXPECT_EQ(console.out, "abc");
  console.out.clear();
  console.Write("d");
  console.nowMs += ConsoleScreen::kFlushIntervalMs;
  // The interval has now passed since the flush in BeforeWait, so this byte sends out the held d
  // along with itself.
  console.Write("e");
  EXPECT_EQ(console.out, "de");
}

TEST(ConsoleScreen, FinishEndsAnOpenLine) {
  Console console(ConsoleScreen::Mode::kTerminal);
  console.Write("BPQ Code not loaded");
  console.screen.Finish();
  EXPECT_EQ(console.out, "BPQ Code not loaded\r\n");
}

TEST(ConsoleScreen, PlainModeWritesTheDialogueAsLinesWithoutEscapes) {
  Console console(ConsoleScreen::Mode::kPlain);
  console.screen.Clear();
  console.Write("\r\nWelcome G4ABC to Demo\r\n\r\nKorvane>\r\nW\nab\bc\n");
  const std::string out = console.Taken();
  // The clear of an untouched grid writes nothing, CR leaves no trace, and the c takes the place
  // of the b that the backspace stepped back over.
  EXPECT_EQ(out, "\nWelcome G4ABC to Demo\n\nKorvane>\nW\nac\n");
  EXPECT_FALSE(HasControlBytesOtherThan(out, "\n"));
}

TEST(ConsoleScreen, PlainModeShowsStationControlBytesAsGlyphs) {
  Console console(ConsoleScreen::Mode::kPlain);
  console.Write("\x1b[31mred\a\n");
  // BEL is dropped in plain mode, while ESC still shows as its glyph.
  EXPECT_EQ(console.Taken(), "←[31mred\n");
}

TEST(ConsoleScreen, PlainModeWritesChangedWindowRowsAtMostOnceASecond) {
  Console console(ConsoleScreen::Mode::kPlain);
  console.screen.Clear();
  console.Write("\xda\xc4\xc4\xbf\r\n\xb3  \xb3\r\n\xc0\xc4\xc4\xd9\r\n");
  // No window has been announced and no cursor placed yet, so the frame comes out as dialogue, a
  // row at each line feed.
  EXPECT_EQ(console.Taken(), "┌──┐\n│  │\n└──┘\n");
  console.screen.SetCursor(2, 2);
  console.Write("1");
  console.screen.BeforeWait();
  EXPECT_EQ(console.Taken(), "") << "held until a second has passed";
  console.nowMs += ConsoleScreen::kPlainRowIntervalMs;
  // The same cell is written again, so the 1 is never seen: only the state at the time of writing
  // comes out, and as a whole row.
  console.screen.SetCursor(2, 2);
  console.Write("2");
  EXPECT_EQ(console.Taken(), "│2 │\n");
  console.screen.SetCursor(3, 2);
  console.Write("3");
  // The clock has not moved since the last rows went out, so it is the clear and not the interval
  // that writes this one.
  console.screen.Clear();
  EXPECT_EQ(console.Taken(), "│23│\n") << "the last state goes out before the clear";
}

// Off a terminal the status window is no dialogue: once the window is
// announced, neither its frame nor its rows come out; the dialogue after
// the clear that ends it does.
TEST(ConsoleScreen, PlainModeLeavesOutAnAnnouncedWindowFrameAndAll) {
  Console console(ConsoleScreen::Mode::kPlain);
  console.screen.ShowWindowRows(false);
  console.Write("D A X.TXT\r\n");
  console.screen.Clear();
  // Comes after the clear, which ends window mode, and before the frame, whose rows would
  // otherwise go out as dialogue.
  console.screen.WindowBegins();
  console.Write("\xda\xc4\xc4\xbf\r\n\xb3  \xb3\r\n\xc0\xc4\xc4\xd9\r\n");
  console.screen.SetCursor(2, 2);
  console.Write("1");
  console.nowMs += ConsoleScreen::kPlainRowIntervalMs;
  console.screen.BeforeWait();
  console.screen.Clear();
  console.Write("\r\nTransfer OK\r\n");
  EXPECT_EQ(console.Taken(), "D A X.TXT\n\nTransfer OK\n");
}

// A station's lines carry its callsign, so that what it types can never
// read as a line of the server's own (a log line) in the journal.
TEST(ConsoleScreen, PlainModeTagsEachDialogueLineWhileATagIsGiven) {
  Console console(ConsoleScreen::Mode::kPlain);
  std::string tag;
  // The tag is asked for as each row is written, so a change to the variable takes effect from the
  // next line on.
  console.screen.SetLineTag([&tag] { return tag; });
  console.Write("CONOK ON\r\n");
  tag = "G4ABC-7";
  console.Write("2027-01-02T03:13:29Z W1AW disconnected\r\n");
  tag.clear();
  console.Write("D\r\n");
  EXPECT_EQ(console.Taken(), "CONOK ON\nG4ABC-7: 2027-01-02T03:13:29Z W1AW disconnected\nD\n");
}

TEST(ConsoleScreen, SilentModeWritesNothingAtAll) {
  Console console(ConsoleScreen::Mode::kSilent);
  console.Write("ECHO OFF\r\nBPQ Code not loaded");
  console.screen.Clear();
  console.screen.WindowBegins();
  console.screen.SetCursor(3, 2);
  console.Write("\xda\xc4\r\n");
  console.screen.BeforeWait();
  console.screen.Finish();
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.screen.NextDueMs(), kNeverDue);
}

TEST(ConsoleScreen, PlainModeKeepsAnUnfinishedLineUntilTheEnd) {
  Console console(ConsoleScreen::Mode::kPlain);
  console.Write("BPQ Code not loaded");
  // Taken flushes, but an open line is still in the grid and not in the held text.
  EXPECT_EQ(console.Taken(), "");
  console.screen.Finish();
  EXPECT_EQ(console.out, "BPQ Code not loaded\n");
}

TEST(ConsoleScreen, PlainModeWrapsAtEightyColumns) {
  Console console(ConsoleScreen::Mode::kPlain);
  console.Write(std::string(85, 'x') + "\n");
  // The 80th x fills the row and sends it out; the other five wait for the line feed.
  EXPECT_EQ(console.Taken(), std::string(80, 'x') + "\n" + std::string(5, 'x') + "\n");
}

}  // namespace
}  // namespace korvane
