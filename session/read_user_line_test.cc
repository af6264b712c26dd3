// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/read_user_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sim/sim_platform.h"

namespace korvane {
namespace {

// Runs ReadUserLine against a simulated station, keyboard, clock and screen, and checks the line
// it leaves, its result and what it shows. A test first schedules bytes, keys or a link drop, some
// with a time in milliseconds, and then reads until the line ends or the session must. Port,
// keyboard and clock belong to the fixture, so a second Read goes on where the first one stopped.
// The table of time limits builds a platform of its own per row instead, so that no row inherits
// elapsed time.
class ReadUserLineTest : public ::testing::Test {
 protected:
  // ReadUserLine asks for the connection before it takes a byte, so the station has to be
  // connected before the first Read, on the same port 1 that Read passes.
  ReadUserLineTest() {
    link.SetPortNumber(1);
    sim.station.Connect("G4ABC", 0);
  }

  struct Got {
    int result;
    std::string line;
  };
  Got Read() {
    char line[kCommandLineMax + 1];
    // The filler makes a missing terminator visible: leftover zeros would hide it.
    std::memset(line, '#', sizeof line);
    const int result = ReadUserLine(link, sim.clock, sim.screen, 1, line);
    return {result, std::string(line)};
  }

  sim::SimPlatform sim;
  // Declared after sim, because it is built from sim's parts.
  Link link{sim.station, sim.keyboard, sim.screen};
};

TEST_F(ReadUserLineTest, TakesTheLineUpToItsCrAndShowsItWithoutEchoToTheStation) {
  sim.station.Deliver("dir a\r");
  const Got got = Read();
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.line, "dir a");
  EXPECT_EQ(sim.screen.Written(), "dir a\r\n");
  EXPECT_EQ(sim.station.Sent(), "");
}

TEST_F(ReadUserLineTest, EightyCharactersEndTheLineAndTheCrRightAfterGivesAnEmptyLine) {
  // 80 is kCommandLineMax: the loop ends on the count and leaves the CR in the port. The second
  // read takes that CR with count still 0.
  const std::string eighty(80, 'x');
  sim.station.Deliver(eighty + "\r");
  const Got first = Read();
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.line, eighty);
  const Got second = Read();
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.line, "");
}

TEST_F(ReadUserLineTest, WhatFollowsTheEightiethCharacterBeginsTheNextLine) {
  sim.station.Deliver(std::string(80, 'x') + "V\r");
  EXPECT_EQ(Read().line, std::string(80, 'x'));
  EXPECT_EQ(Read().line, "V");
}

TEST_F(ReadUserLineTest, BackspaceTakesBackOneCharacterAndAtTheStartOnlyShows) {
  // The count runs 0, 1, 0, 1, 2, 1, 0, 1, 2 over these bytes before the CR, so D and E overwrite
  // what stood there.
  sim.station.Deliver("\bA\bBC\b\bDE\r");
  const Got got = Read();
  EXPECT_EQ(got.line, "DE");
  EXPECT_EQ(sim.screen.Written(), "\bA\bBC\b\bDE\r\n");
}

TEST_F(ReadUserLineTest, NulNeitherEntersTheLineNorShows) {
  // The length is given because the literal alone would end at its NUL.
  sim.station.Deliver(std::string("A\0B\r", 4));
  const Got got = Read();
  EXPECT_EQ(got.line, "AB");
  EXPECT_EQ(sim.screen.Written(), "AB\r\n");
}

TEST_F(ReadUserLineTest, LfCountsAsCrSoTheLfOfACrLfPairGivesAnEmptyLine) {
  sim.station.Deliver("A\r\nB\nC\r");
  EXPECT_EQ(Read().line, "A");
  EXPECT_EQ(Read().line, "");
  EXPECT_EQ(Read().line, "B");
  EXPECT_EQ(Read().line, "C");
}

TEST_F(ReadUserLineTest, KeepsControlAndHighBytes) {
  // 0xff has to arrive as 255. As a negative value it would be taken for an empty port.
  sim.station.Deliver("\x01\t\x1b\xff\r");
  EXPECT_EQ(Read().line, "\x01\t\x1b\xff");
}

TEST_F(ReadUserLineTest, LocalKeysCountAsTheStationsWhenThePortHasNone) {
  sim.keyboard.PressAltX(0);
  sim.keyboard.Type("v\r", 0);
  const Got got = Read();
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.line, "v");
  EXPECT_EQ(sim.keyboard.Waiting(), 0u);
}

TEST_F(ReadUserLineTest, StationBytesComeBeforeLocalKeys) {
  // Both are there from the start, and the port is asked first. The station's CR ends the first
  // read before the keyboard is looked at.
  sim.keyboard.Type("K\r", 0);
  sim.station.Deliver("S\r", 0);
  EXPECT_EQ(Read().line, "S");
  EXPECT_EQ(Read().line, "K");
}

// Silence ends the line once more than 5460 ticks have passed since the last
// character; the tick of the 5460th is still in time.
TEST_F(ReadUserLineTest, EndsAfterMoreThan5460TicksWithoutACharacter) {
  struct Row {
    const char* name;
    uint64_t startMs;  // a first character, restarting the timer (0: none)
    uint64_t lineMs;   // when the line "V\r" comes
    int result;
    uint32_t endTick;  // the tick by which the reading ends (ended reads only)
  };
  // The limit is a strict comparison: a difference of 5460 goes on, 5461 ends. In the third row
  // the line comes about 450 s after the start but only 250 s after the A, so it is in time.
  const Row rows[] = {
      {"a line when 5460 ticks have passed", 0, sim::MsForTicks(5460), 0, 0},
      {"silence past 5460 ticks", 0, sim::MsForTicks(5461) + 20, 1, 5461},
      {"a character restarts the timer", 200000, sim::MsForTicks(5460) + 150000, 0, 0},
      {"counted from the last character", 200000, sim::MsForTicks(5461) + 200020, 1,
       sim::TicksAt(200000) + 5461},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::SimPlatform fresh;
    Link freshLink(fresh.station, fresh.keyboard, fresh.screen);
    fresh.station.Connect("G4ABC", 0);
    if (row.startMs != 0) fresh.station.Deliver("A", row.startMs);
    fresh.station.Deliver("V\r", row.lineMs);
    char line[kCommandLineMax + 1];
    EXPECT_EQ(ReadUserLine(freshLink, fresh.clock, fresh.screen, 1, line), row.result);
    if (row.result == 1) {
      EXPECT_GE(fresh.clock.Ticks(), row.endTick);
      // The wait has to end at the limit itself, not when the late line arrives 20 ms after it.
      EXPECT_LT(fresh.clock.Now(), sim::MsForTicks(row.endTick) + 10);
      EXPECT_FALSE(freshLink.linkLost);
    } else {
      EXPECT_EQ(std::string(line), row.startMs != 0 ? "AV" : "V");
    }
  }
}

TEST_F(ReadUserLineTest, NulDoesNotRestartTheTimer) {
  // Had the NUL restarted the timer, the line would be in time and the result 0.
  sim.station.Deliver(std::string(1, '\0'), 200000);
  sim.station.Deliver("V\r", sim::MsForTicks(5461) + 20);
  EXPECT_EQ(Read().result, 1);
  EXPECT_LT(sim.clock.Now(), sim::MsForTicks(5461) + 10);
}

TEST_F(ReadUserLineTest, KeyWithoutAsciiCodeDoesNotRestartTheTimer) {
  sim.keyboard.PressAltX(200000);
  sim.station.Deliver("V\r", sim::MsForTicks(5461) + 20);
  EXPECT_EQ(Read().result, 1);
}

TEST_F(ReadUserLineTest, LinkLossEndsTheLineAndSetsLinkLost) {
  // Three characters and no CR leave the read waiting, and the drop has to wake it within 10 ms,
  // long before the time limit.
  sim.station.Deliver("DIR", 0);
  sim.station.Drop(1000);
  const Got got = Read();
  EXPECT_EQ(got.result, 1);
  EXPECT_TRUE(link.linkLost);
  EXPECT_GE(sim.clock.Now(), 1000u);
  EXPECT_LT(sim.clock.Now(), 1010u);
}

}  // namespace
}  // namespace korvane
