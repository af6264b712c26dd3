// SPDX-License-Identifier: GPL-2.0-or-later
// A whole station session against the real server over TCP, byte for byte.
#include <gtest/gtest.h>


#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// Logs stations in to a real server and compares its replies with the exact bytes expected, up to
// and including the prompt. SetUp starts a server on the standard files for each test, and the row
// and header helpers build the area tables that two of the tests expect. Both sides of a
// comparison go through Escaped, so control characters can be read in a failure. Only the free
// space in a listing is checked by its form, as its value depends on the machine.
constexpr int kReplyMs = 10000;

// The first argument must be six characters, such as "A  Y N", for the flags to stand under D and
// U in the header. resize pads "Sample files" with 28 spaces to 40, and would cut a longer
// description.
std::string AreaRow(const char* letterAndFlags, const std::string& description) {
  std::string padded = description;
  padded.resize(40, ' ');
  return std::string("  ") + letterAndFlags + " " + padded + "\r";
}

// The leading blank lines belong to the reply; every reply in the step table begins with the same
// two carriage returns.
const std::string kAreaHeader =
    "\r\rArea D U Description\r"
    "==== = = ========================================\r";

class SessionOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  E2eServer server_;
};

TEST_F(SessionOverTcp, EveryReplyOfAWholeSessionIsByteExact) {
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  ASSERT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));

  struct Step {
    const char* name;
    std::string line;
    std::string reply;
  };
  // The steps share one session and run in order, so each also shows that the one before left the
  // station at a working prompt, refusals and unknown commands included. "i" and "x y" check that
  // lower case is accepted and echoed in capitals.
  const Step steps[] = {
      {"area table", "W\r",
       kAreaHeader + AreaRow("A  Y N", "Sample files") + AreaRow("B  N N", "Listing only") +
           AreaRow("U  Y Y", "Uploads")},
      {"help", "H\r", "\r\rCommands:\rW - list the areas\r\rB - bye\r"},
      {"information", "i\r", "\r\rKorvane test server\rIt runs inside a test.\r"},
      {"version", "V\r", "\r\rKorvane YAPP File Server Ver 1.00\r"},
      {"unknown command", "x y\r", "\r\rUnrecognised command 'X Y'\r"},
      {"empty line", "\r", "\r\rUnrecognised command ''\r"},
      {"refused download", "D A NONE.TXT\r", "\r\rFile 'NONE.TXT' not found !!\r"},
      {"download not allowed", "D B X\r", "\r\rYou cannot download from area B !!\r"},
      {"inactive area", "W Q\r", "\r\rArea Q not active !!\r"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(station.Send(step.line));
    EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)), Escaped(step.reply + PromptFrame()));
  }

  ASSERT_TRUE(station.Send("B\r"));
  bool closed = false;
  // B gets no farewell text and no further prompt, just the disconnect.
  EXPECT_EQ(Escaped(station.ReadUntilClosed(kReplyMs, closed)), "");
  EXPECT_TRUE(closed) << "the station was not disconnected after B";

  // The server must take another station after the first has left; the welcome drops the -7.
  StationSocket next = server_.Login("M0XYZ-7", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("M0XYZ")));
}

TEST_F(SessionOverTcp, AnAreaListingShowsItsTextFilesAndFreeSpace) {
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  ASSERT_TRUE(station.Send("W A\r"));
  std::string reply = station.ReadUntil(PromptFrame(), kReplyMs);
  std::string expected = kAreaHeader + AreaRow("A  Y N", "Sample files") + "\r" +
                         "Sample files for tests\r" +
                         "area.inf         0K README.TXT       0K \r" +
                         "\rTotal 2 file(s) in      0K, ";
  // The fixed part is compared first and stops the test on a mismatch, since the checks below rely
  // on the rest starting right after it.
  ASSERT_EQ(Escaped(reply.substr(0, expected.size())), Escaped(expected));
  // The free space is the file system's own figure, right-aligned in eight.
  std::string rest = reply.substr(std::min(expected.size(), reply.size()));
  std::string tail = "K free\r" + PromptFrame();
  size_t figure = rest.find(tail);
  ASSERT_NE(figure, std::string::npos) << Escaped(rest);
  // Nothing may follow the prompt.
  EXPECT_EQ(rest.size(), figure + tail.size()) << Escaped(rest);
  // Eight is the least width; a larger figure may take more. For "  123456K free" the K is at 8
  // and the first digit at 2, and the first non-digit from there is again at 8.
  EXPECT_GE(figure, 8u);
  size_t digits = rest.find_first_not_of(' ');
  // With blanks alone the first non-blank would be the K itself, and this would fail.
  EXPECT_LT(digits, figure);
  EXPECT_EQ(rest.find_first_not_of("0123456789", digits), figure) << Escaped(rest);
}

TEST_F(SessionOverTcp, ACallsignWithSsidIsWelcomedWithoutIt) {
  std::string welcome;
  // Lower case and an SSID of two digits together: both are gone from the welcome.
  StationSocket station = server_.Login("g4abc-15", welcome);
  EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
}

TEST_F(SessionOverTcp, LinesEndingInCrLfAreServedAsLinesEndingInCr) {
  StationSocket station = server_.Connect();
  // Sent by hand over a bare connection, because the line ending is what is being tested.
  ASSERT_TRUE(station.Send("G4ABC\r\n"));
  EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)),
            Escaped(Welcome("G4ABC")));
  ASSERT_TRUE(station.Send("V\r"));
  // A line feed left over from the login and taken as input would show here, as an extra reply or
  // as part of the command.
  EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)),
            Escaped("\r\rKorvane YAPP File Server Ver 1.00\r" + PromptFrame()));
}

}  // namespace
}  // namespace korvane::e2e
