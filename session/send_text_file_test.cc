// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/send_text_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/sim/sim_platform.h"

namespace korvane {
namespace {

// A station on the line, on a platform of its own.
struct Connected {
  Connected() {
    link.SetPortNumber(1);
    sim.station.Connect("G4ABC", 0);
  }
  sim::SimPlatform sim;
  // The order matters twice: link is built from sim's parts, and the tests bind the two by
  // position.
  Link link{sim.station, sim.keyboard, sim.screen};
};

TEST(SendTextFile, SendsEachLineWithOneCrAfterTwoCrs) {
  // 254 is kTextLineMax, the longest line that goes out in one piece. The 600 bytes need three:
  // 254, 254 and 92.
  const std::string line254(254, 'a');
  const std::string line600 = std::string(300, 'b') + std::string(300, 'c');
  struct Row {
    const char* name;
    std::optional<std::string> file;  // nullopt: no such file
    std::string sent;
  };
  // The leading two CRs are sent once the file is open, so an empty file yields just them; for a
  // missing file they are part of the failure text. The 508 bytes fill two pieces exactly and
  // leave nothing for a third, yet one CR must still follow.
  const Row rows[] = {
      {"lines with CR LF", "Line one\r\nLine two\r\n", "\r\rLine one\rLine two\r"},
      {"empty lines go out as a CR", "A\r\n\r\n\r\nB\r\n", "\r\rA\r\r\rB\r"},
      {"a last line without line end", "A\r\nB", "\r\rA\rB\r"},
      {"an empty file", "", "\r\r"},
      {"a missing file", std::nullopt, "\r\rSorry - File Unavailable\r"},
      {"a line of 254", line254 + "\r\n", "\r\r" + line254 + "\r"},
      {"a line of 600 goes out whole, in pieces", line600 + "\r\nEnd\r\n",
       "\r\r" + line600 + "\rEnd\r"},
      {"a line of 508 without line end at the end of the file", line254 + line254,
       "\r\r" + line254 + line254 + "\r"},
      {"NUL bytes add nothing", std::string("A\0B\r\n", 5), "\r\rAB\r"},
      // Whatever ends a line in the file, the station gets a CR.
      {"lines with LF alone", "Line one\nLine two\n", "\r\rLine one\rLine two\r"},
      {"empty lines with LF alone", "A\n\n\nB\n", "\r\rA\r\r\rB\r"},
      {"CR LF and LF mixed", "A\r\nB\nC\r\nD", "\r\rA\rB\rC\rD\r"},
      {"a lone CR ends a line and, as ever, takes the byte after it", "A\rXB\r\n", "\r\rA\rB\r"},
      {"a long line with LF alone goes out whole", line600 + "\nEnd\n", "\r\r" + line600 + "\rEnd\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connected connected;
    auto& [sim, link] = connected;
    if (row.file) sim.dir.Write("korvane.hlp", *row.file);

    // Directory and name are joined without a separator, so the path has to end in one.
    SendTextFile(link, sim.files, sim.dir.Path().c_str(), "korvane.hlp");

    EXPECT_EQ(sim.station.Sent(), row.sent);
    EXPECT_EQ(sim.files.OpenCount(), 0);
  }
}

TEST(SendTextFile, AReadErrorEndsTheText) {
  Connected connected;
  auto& [sim, link] = connected;
  sim.dir.Write("korvane.inf", "First\r\nSecond line\r\n");
  // Ten bytes are the 7 of the first line with its CR LF and 3 of the second. Those 3 still go out
  // with a CR, and then the text ends.
  sim.files.failReadsAfter = 10;

  SendTextFile(link, sim.files, sim.dir.Path().c_str(), "korvane.inf");

  EXPECT_EQ(sim.station.Sent(), "\r\rFirst\rSec\r");
  EXPECT_EQ(sim.files.OpenCount(), 0);
}

TEST(SendTextFile, StopsReadingWhenTheStationIsGone) {
  Connected connected;
  auto& [sim, link] = connected;
  std::string text;
  // A line takes 101 bytes in the file and 100 on the air, where its CR LF becomes one CR.
  for (int i = 0; i < 20; ++i) text += std::string(99, 'a' + i) + "\r\n";
  sim.dir.Write("korvane.hlp", text);
  // Sending takes no time: the node reports the station gone midway.
  std::vector<ConnectionInfo> answers(5, sim::SimStation::AddressOf("G4ABC"));
  // Five queries find the station; the empty answer after them means that nobody is connected.
  answers.push_back(ConnectionInfo{});
  sim.station.ScriptQueries(answers);

  SendTextFile(link, sim.files, sim.dir.Path().c_str(), "korvane.hlp");

  EXPECT_TRUE(link.linkLost);
  const std::string& sent = sim.station.Sent();
  // 2002 bytes would be the whole text with its two opening CRs.
  EXPECT_LT(sent.size(), 2 + 20 * 100u);
  // More than the opening CRs must have gone out, or the check of the last byte would pass on
  // those alone.
  EXPECT_GT(sent.size(), 2u);
  EXPECT_EQ(sent.back(), '\r');
  // The first failed send must end the loop, not just silence the rest of the file.
  EXPECT_LT(sim.files.read, static_cast<int64_t>(text.size()));
  EXPECT_EQ(sim.files.OpenCount(), 0);
}

TEST(SendFileLines, PiecesOfAnySizeSendTheSameBytes) {
  // The 80 y at the end have no line end, so a pieceMax of 80 fills its last piece exactly and 79
  // leaves one byte over.
  const std::string text = "short\r\n" + std::string(300, 'x') + "\r\n\r\n" + std::string(80, 'y');
  const std::string sent = "short\r" + std::string(300, 'x') + "\r\r" + std::string(80, 'y') + "\r";
  // -5 and 0 are raised to 1, where every character is a piece of its own, and 1000 is lowered to
  // 254.
  for (int pieceMax : {-5, 0, 1, 79, 80, 254, 1000}) {
    SCOPED_TRACE(pieceMax);
    Connected connected;
    auto& [sim, link] = connected;
    sim.dir.Write("area.inf", text);
    const FileHandle file = sim.files.OpenRead((sim.dir.Path() + "area.inf").c_str());
    ASSERT_NE(file, kNoFile);

    SendFileLines(link, sim.files, file, pieceMax);

    // SendFileLines leaves the file open; closing it is up to whoever opened it.
    sim.files.Close(file);
    EXPECT_EQ(sim.station.Sent(), sent);
  }
}

}  // namespace
}  // namespace korvane
