// SPDX-License-Identifier: GPL-2.0-or-later
// The real server on a terminal: a tmux pane shows what an operator sees.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e_server.h"
#include "tests/e2e/tmux_pane.h"

namespace korvane::e2e {
namespace {

// Runs the server inside a tmux pane and compares what the pane shows, cell by cell or by
// searching its rows, with what an operator should see. StartInPane returns once the server
// listens; a station then connects over TCP, and because the screen changes on its own time, the
// tests poll it with Eventually instead of reading it once. Each test ends with
// ExpectAltXEndsItCleanly, which needs the server idle, so transfers and sessions are finished
// first.
constexpr int kWaitMs = 20000;

// The condition is tested before the clock, so it runs at least once even with a timeout of zero.
// Whatever the last run stored through its captures stays for the caller, which is how the tests
// keep the matching screen.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = kWaitMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::u32string Repeat(char32_t c, size_t n) { return std::u32string(n, c); }

std::string Screen(const std::vector<std::u32string>& rows) {
  std::string text;
  for (const std::u32string& row : rows) text += TmuxPane::ToUtf8(row) + "\n";
  return text;
}

// Looks within single rows, so a text that wraps onto the next row isn't found.
bool Shows(const std::vector<std::u32string>& rows, const std::u32string& text) {
  for (const std::u32string& row : rows) {
    if (row.find(text) != std::u32string::npos) return true;
  }
  return false;
}

class TerminalConsole : public ::testing::Test {
 protected:
  // Starts the server in the pane; its exit code and the terminal settings
  // before and after land in files beside it.
  void StartInPane() {
    server_.WriteNodeConfig();
    // The semicolons let the exit code and settings be recorded however the server ends. The final
    // sleep keeps the pane's shell alive, so screen and cursor can still be queried afterwards.
    std::string command = "cd " + server_.root + " && stty -g > stty.before; " + server_.ProgramPath() +
                          "; echo $? > rc.txt; stty -g > stty.after; sleep 60";
    std::string error;
    ASSERT_TRUE(pane_.Start(command, error)) << error;
    ASSERT_TRUE(Eventually([&] { return server_.Listening(); })) << Screen(pane_.Rows());
  }

  std::optional<std::string> ExitCode() { return ReadFileBytes(server_.root + "/rc.txt"); }

  // Alt-X in the idle loop ends the server with 0 and leaves the terminal as it found it.
  void ExpectAltXEndsItCleanly(const std::vector<std::string>& keys = {"M-x"}) {
    ASSERT_TRUE(pane_.SendKeys(keys));
    // The shell creates stty.after empty before stty writes to it, so only a closing newline shows
    // it is complete. As rc.txt is written earlier in the same command, it is complete by then
    // too.
    ASSERT_TRUE(Eventually([&] { return ReadFileBytes(server_.root + "/stty.after").value_or("").ends_with("\n"); }))
        << "Alt-X did not end the server\n" << Screen(pane_.Rows());
    EXPECT_EQ(ExitCode(), "0\n");
    EXPECT_TRUE(pane_.CursorShown());
    EXPECT_EQ(ReadFileBytes(server_.root + "/stty.after"), ReadFileBytes(server_.root + "/stty.before"));
  }

  E2eServer server_;
  // Declared after server_, whose root it needs. It is also destroyed first, which ends the tmux
  // server before server_ goes.
  TmuxPane pane_{server_.root};
};

TEST_F(TerminalConsole, TheStatusWindowIsDrawnWithBoxCharactersDuringATransfer) {
  server_.WriteStandardFiles();
  StartInPane();
  std::string local = server_.root + "/DATA.BIN";
  WriteFileBytes(local, std::string(64 * 1024, 'd'));
  ChildProcess station;
  // The packet delay stretches the upload of 64 KiB, so that the window stays up long enough to be
  // caught.
  ASSERT_TRUE(server_.StartStation(
      station, {"--packet-delay", "40", server_.address(), "G4ABC", "put:U:" + local, "bye"}, "station"));

  std::vector<std::u32string> rows;
  ASSERT_TRUE(Eventually([&] {
    // The checks below all use this one capture, so they describe a single moment of a window that
    // keeps changing.
    rows = pane_.Rows();
    return TmuxPane::At(rows, 12, 6, 10) == U"RcvData   ";
  })) << Screen(rows);

  // A corner, 41 line characters and a corner fill columns 1 to 43. The frame spans rows 1 to 12.
  EXPECT_EQ(TmuxPane::At(rows, 1, 1, 43), U"┌" + Repeat(U'─', 41) + U"┐");
  for (int row = 2; row <= 11; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TmuxPane::At(rows, 1, row, 1), U"│");
    EXPECT_EQ(TmuxPane::At(rows, 43, row, 1), U"│");
  }
  EXPECT_EQ(TmuxPane::At(rows, 1, 12, 43), U"└" + Repeat(U'─', 41) + U"┘");
  EXPECT_EQ(TmuxPane::At(rows, 3, 2, 38), U"     YAPP File Transfer Protocol      ");
  EXPECT_EQ(TmuxPane::At(rows, 4, 4, 8), U"Header: ");
  // 64 * 1024 = 65536. The field starts at column 12 and its 26 characters end at column 37.
  EXPECT_EQ(TmuxPane::At(rows, 12, 4, 26), U"DATA.BIN             65536");
  EXPECT_EQ(TmuxPane::At(rows, 5, 5, 7), U"Bytes: ");
  EXPECT_EQ(TmuxPane::At(rows, 5, 6, 7), U"STATE: ");
  EXPECT_EQ(TmuxPane::At(rows, 3, 10, 38), U"         Press <ESC> to Abort         ");
  for (int row : {3, 7, 9, 11}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TmuxPane::At(rows, 2, row, 41), Repeat(U' ', 41));
  }

  // Alt-X is taken in the idle loop, so the transfer has to finish first.
  EXPECT_EQ(station.Wait(60000), 0) << ReadFileBytes(server_.root + "/station.err").value_or("");
  ExpectAltXEndsItCleanly();
}

TEST_F(TerminalConsole, EscapeSequencesFromAStationShowAsGlyphsAndChangeNothing) {
  server_.WriteStandardFiles();
  StartInPane();
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  ASSERT_NE(welcome.find("Welcome"), std::string::npos);
  ASSERT_TRUE(Eventually([&] { return Shows(pane_.Rows(), U"Welcome G4ABC"); })) << Screen(pane_.Rows());

  // As live sequences these would clear the screen, set bold red, hide the cursor and change the
  // title. The checks below look for each effect, and for ESC drawn as a left arrow, its code page
  // 437 glyph.
  station.Send("\x1b[2J\x1b[1;31mHI\x1b[?25l\x1b]2;owned\x1b\\\r");
  station.ReadUntil(PromptFrame(), 10000);
  std::vector<std::u32string> rows;
  ASSERT_TRUE(Eventually([&] {
    rows = pane_.Rows();
    return Shows(rows, U"←[2J←[1;31mHI←[?25l←]2;owned←\\");
  })) << Screen(rows);
  EXPECT_TRUE(Shows(rows, U"Welcome G4ABC")) << "the screen was cleared\n" << Screen(rows);
  // Plain text throughout: no bold, no colour, nothing for the capture to mark.
  std::string attributes = pane_.RowsWithAttributes();
  EXPECT_EQ(attributes.find('\x1b'), std::string::npos) << Escaped(attributes);
  EXPECT_TRUE(pane_.CursorShown());
  EXPECT_EQ(pane_.Title().find("owned"), std::string::npos);

  // Ends the session, so that the server is idle again before Alt-X.
  station.Send("B\r");
  bool closed = false;
  station.ReadUntilClosed(10000, closed);
  EXPECT_TRUE(closed);
  ExpectAltXEndsItCleanly();
}

TEST_F(TerminalConsole, WithoutAConfigurationItStartsSilentlyAndAltXEndsIt) {
  // WriteStandardFiles is left out on purpose: only the node configuration is written, by
  // StartInPane.
  StartInPane();
  std::vector<std::u32string> rows = pane_.Rows();
  EXPECT_FALSE(Shows(rows, U"korvane.cfg")) << Screen(rows);
  EXPECT_FALSE(Shows(rows, U"BPQ Code not loaded")) << Screen(rows);
  ExpectAltXEndsItCleanly({"Escape", "x"});  // ESC then x, as a terminal without a meta key sends it
}

}  // namespace
}  // namespace korvane::e2e
