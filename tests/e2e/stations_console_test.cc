// SPDX-License-Identifier: GPL-2.0-or-later
// stations = 4 on a terminal: the table of slots, ESC for every transfer,
// Alt-X only while no station is served.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e_server.h"
#include "tests/e2e/tmux_pane.h"

namespace korvane::e2e {
namespace {

// Runs the four-slot server inside a tmux pane and checks its screen and keys against real
// sessions. One station sits with a half-typed command while two clients upload; the test reads
// the table from the pane, presses Alt-X and ESC, then lets the last station leave before Alt-X
// may end the program. Files written by the pane's shell tell whether the program has ended, with
// which code and in what terminal state.
constexpr int kWaitMs = 30000;

// The row of the table that names the callsign, or empty.
std::string RowOf(const std::vector<std::u32string>& rows, const std::string& callsign) {
  for (const std::u32string& row : rows) {
    const std::string text = TmuxPane::ToUtf8(row);
    if (text.find("  " + callsign + " ") != std::string::npos) return text;
  }
  return "";
}

TEST(StationsConsole, ShowsEachSlotCancelsEveryTransferOnEscAndEndsOnAltXWhenNoneIsServed) {
  E2eServer server;
  server.WriteStandardFiles();
  server.extraNodeLines = {"stations = 4"};
  server.WriteNodeConfig();
  TmuxPane pane(server.root);
  std::string error;
  // The shell writes rc.txt only once the program has exited and stty.after last, so each file
  // marks a stage of the ending. The sleep keeps the pane readable afterwards.
  ASSERT_TRUE(pane.Start("cd " + server.root + " && stty -g > stty.before; " + server.ProgramPath() +
                             "; echo $? > rc.txt; stty -g > stty.after; sleep 60",
                         error))
      << error;
  ASSERT_TRUE(Eventually([&] { return server.Listening(); })) << TmuxPane::Text(pane.Rows());

  std::string welcome;
  StationSocket idle = server.Login("G4IDL", welcome);
  ASSERT_TRUE(idle.Send("W"));  // typed, not yet sent off
  WriteFileBytes(server.root + "/UP.BIN", std::string(256 * 1024, 'u'));
  WriteFileBytes(server.filesDir + "DOWN.BIN", std::string(4 << 20, 'd'));
  ChildProcess uploader, downloader;
  ASSERT_TRUE(server.StartStation(
      uploader, {"--packet-delay", "40", server.address(), "G4UP", "put:U:" + server.root + "/UP.BIN", "bye"}, "up"));
  // Despite its variable's name this client uploads too, storing the same local file as TWO.BIN.
  ASSERT_TRUE(server.StartStation(
      downloader, {"--packet-delay", "40", server.address(), "G4DN", "put:U:" + server.root + "/UP.BIN:TWO.BIN", "bye"},
      "dn"));

  std::vector<std::u32string> rows;
  // The rows are kept outside the lambda so that a failure prints the last screen looked at.
  ASSERT_TRUE(Eventually([&] {
    rows = pane.Rows();
    const std::string up = RowOf(rows, "G4UP"), dn = RowOf(rows, "G4DN");
    return up.find("UP.BIN") != std::string::npos && up.find(" up ") != std::string::npos &&
           up.find("RcvData") != std::string::npos && dn.find("TWO.BIN") != std::string::npos &&
           RowOf(rows, "G4IDL").ends_with("  W");
  })) << TmuxPane::Text(rows);
  EXPECT_NE(TmuxPane::Text(rows).find(" 4  -"), std::string::npos) << "the free slot shows too\n" << TmuxPane::Text(rows);

  ASSERT_TRUE(pane.SendKeys({"M-x"}));  // a session runs: Alt-X does nothing
  ASSERT_TRUE(pane.SendKeys({"Escape"}));
  EXPECT_EQ(uploader.Wait(kWaitMs), 4) << ReadFileBytes(server.root + "/up.err").value_or("");
  EXPECT_EQ(downloader.Wait(kWaitMs), 4) << ReadFileBytes(server.root + "/dn.err").value_or("");
  EXPECT_EQ(E2eServer::FilesIn(server.uploadDir), std::vector<std::string>{}) << "a partial upload was left";
  // No rc.txt means that the program still runs, so the earlier Alt-X was ignored.
  EXPECT_FALSE(ReadFileBytes(server.root + "/rc.txt")) << "Alt-X ended the server during sessions";

  // Only the carriage return is sent: the W typed before ESC must still be in the session's input
  // line.
  ASSERT_TRUE(idle.Send("\r"));
  EXPECT_NE(idle.ReadUntil(PromptFrame(), kWaitMs).find("Uploads"), std::string::npos) << "W was not answered";
  ASSERT_TRUE(idle.Send("B\r"));
  bool closed = false;
  idle.ReadUntilClosed(kWaitMs, closed);
  ASSERT_TRUE(closed);
  // The row has to be gone before Alt-X is pressed again, as the key is ignored while a station is
  // served.
  ASSERT_TRUE(Eventually([&] { return RowOf(pane.Rows(), "G4IDL").empty(); })) << TmuxPane::Text(pane.Rows());
  ASSERT_TRUE(pane.SendKeys({"M-x"}));
  // The redirection creates stty.after before stty fills it, so the test waits for the final
  // newline, not just for the file.
  ASSERT_TRUE(Eventually([&] { return ReadFileBytes(server.root + "/stty.after").value_or("").ends_with("\n"); }))
      << "Alt-X did not end the server\n" << TmuxPane::Text(pane.Rows());
  EXPECT_EQ(ReadFileBytes(server.root + "/rc.txt"), "0\n");
  EXPECT_EQ(ReadFileBytes(server.root + "/stty.after"), ReadFileBytes(server.root + "/stty.before"));
}

}  // namespace
}  // namespace korvane::e2e
