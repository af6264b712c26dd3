// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/directory_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_station.h"

namespace korvane {
namespace {

// The first line opens with two CRs, and each line goes out in a send of its own, so a listing
// spends two sends on the header.
constexpr char kHeader[] =
    "\r\rArea D U Description\r"
    "==== = = ========================================\r";

// An area row as the table shows it: 49 characters and a CR.
std::string Row(char letter, char download, char upload, const std::string& description) {
  // Two blanks, the letter, two blanks, the two flags with a blank after each, 40 columns of
  // description and the CR make 50 characters, so 64 leaves room for the terminator.
  char row[64];
  std::snprintf(row, sizeof row, "  %c  %c %c %-40s\r", letter, download, upload,
                description.c_str());
  return row;
}

// Sizes are given in kilobytes, already rounded down. The CR in front makes the empty line above
// the summary, also when no file was listed.
std::string Summary(int count, long totalK, long freeK) {
  char text[96];
  std::snprintf(text, sizeof text, "\rTotal %d file(s) in %6ldK, %8ldK free\r", count, totalK,
                freeK);
  return text;
}

// Runs the command against real files in a temporary directory, while station and free space are
// simulated. SimFiles wraps the real file layer, so searches and reads see what dir.Write put
// there, and the tests compare the complete text the station was sent.
class DirectoryCommandTest : public ::testing::Test {
 protected:
  // A whole number of kilobytes, so the division by 1024 gives exactly the 12345 the summaries
  // expect.
  static constexpr int64_t kFree = int64_t{12345} * 1024;

  DirectoryCommandTest() {
    link.SetPortNumber(1);
    station.Connect("G4ABC");
    files.freeSpace = kFree;
  }

  // The path is joined to the pattern without a separator, so it has to end in one. An empty path
  // or an empty description leaves the area inactive.
  void SetArea(char letter, const std::string& path, const std::string& description,
               bool download = true, bool upload = true) {
    FileArea& area = areas.ForLetter(letter);
    std::snprintf(area.path, sizeof area.path, "%s", path.c_str());
    std::snprintf(area.description, sizeof area.description, "%s", description.c_str());
    area.downloadAllowed = download;
    area.uploadAllowed = upload;
  }

  std::string Run(const char* argument) {
    // Dropped first, so that the result holds this one command's output even when a test runs
    // several.
    station.ClearSent();
    DirectoryCommand(link, files, areas, argument);
    return station.Sent();
  }

  // A file of that size that takes no disk space.
  void Sparse(const std::string& name, int64_t size) const {
    // ftruncate sets the length without writing data, so a file of 3 GiB costs next to nothing.
    const int fd = ::open((dir.Path() + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }

  // The station is there for this many more sends, then gone.
  void StayFor(int sends) {
    // Each send uses up one answer, so the count must match the sends of the command: a file entry
    // takes two, its text and then the blank or CR behind it. The default ConnectionInfo at the
    // end is the answer for no connection.
    std::vector<ConnectionInfo> answers(sends, sim::SimStation::AddressOf("G4ABC"));
    answers.push_back(ConnectionInfo{});
    station.ScriptQueries(answers);
  }

  // Members are built in this order: the station and keyboard need the clock, the link needs all
  // three devices, and files needs realFiles.
  sim::SimClock clock;
  sim::SimStation station{clock};
  sim::SimKeyboard keyboard{clock};
  sim::SimScreen screen;
  Link link{station, keyboard, screen};
  sim::TempDir dir;
  PosixFiles realFiles;
  sim::SimFiles files{realFiles};
  AreaTable areas;
};

TEST_F(DirectoryCommandTest, WithoutAnyActiveAreaTheTableIsTheTwoHeaderLinesOnly) {
  SetArea('B', dir.Path(), "");  // a path but no description: inactive
  for (const char* argument : {"", "   "}) {
    SCOPED_TRACE(std::string("'") + argument + "'");
    EXPECT_EQ(Run(argument), kHeader);
  }
}

TEST_F(DirectoryCommandTest, TheTableShowsTheActiveAreasInLetterOrderUnderTheHeader) {
  // Filled out of order on purpose: the rows must follow the letters, not the order of the calls.
  // B has a description but no path, so it gets no row.
  SetArea('Z', dir.Path(), "Last", true, true);
  SetArea('A', dir.Path(), "Misc files", true, false);
  SetArea('C', dir.Path(), "Uploads only", false, true);
  SetArea('B', "", "No path");
  const std::string expected =
      std::string(kHeader) + Row('A', 'Y', 'N', "Misc files") + Row('C', 'N', 'Y', "Uploads only") +
      Row('Z', 'Y', 'Y', "Last");
  EXPECT_EQ(Run(""), expected);
  EXPECT_EQ(Row('A', 'Y', 'N', "Misc files").size(), 50u);
  // Called directly, without Run's clearing, so its table is added behind the first one.
  ListAreas(link, areas);
  EXPECT_EQ(station.Sent(), expected + expected);
}

// With 40 characters the padding adds nothing and the CR follows the text at once; one character
// lost or added would show here.
TEST_F(DirectoryCommandTest, AFortyCharacterDescriptionFillsItsColumnExactly) {
  const std::string forty(40, 'D');
  SetArea('A', dir.Path(), forty);
  EXPECT_EQ(Run(""), std::string(kHeader) + "  A  Y Y " + forty + "\r");
}

TEST_F(DirectoryCommandTest, AnAreaCharacterThatIsNoLetterIsRefused) {
  // '@' and '[' are the ASCII neighbours of 'A' and 'Z', the edges of the range check. In " *.*"
  // the star stands where the letter belongs, so it is not taken as a pattern for some default
  // area.
  for (const char* argument : {"7", " 7", " *.*", "[", "@"}) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(Run(argument), "\r\rPlease specify the area as A to Z !!\r");
  }
}

TEST_F(DirectoryCommandTest, AnInactiveAreaIsRefusedWithItsCapitalLetter) {
  SetArea('A', dir.Path(), "Files");
  EXPECT_EQ(Run(" Q"), "\r\rArea Q not active !!\r");
  // The reply uses the letter PickArea has already capitalised, and the pattern behind it plays no
  // part.
  EXPECT_EQ(Run(" q *.*"), "\r\rArea Q not active !!\r");
}

TEST_F(DirectoryCommandTest, WAAndWBlankAAndWAStarDotStarGiveTheSameListing) {
  SetArea('A', dir.Path(), "Files");
  dir.Write("README.TXT", std::string(2048, 'r'));
  dir.Write("DATA.BIN", std::string(5000, 'd'));
  // 5000 bytes show as 4K and 2048 as 2K; the total is 7048 / 1024 = 6. DATA.BIN comes first
  // although it was written second.
  const std::string expected = std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                               "DATA.BIN         4K README.TXT       2K \r" + Summary(2, 6, 12345);
  EXPECT_EQ(Run("A"), expected);
  EXPECT_EQ(Run(" A"), expected);
  EXPECT_EQ(Run(" A *.*"), expected);
  EXPECT_EQ(Run(" a"), expected);
}

TEST_F(DirectoryCommandTest, APatternWithDirectoriesInFrontListsOnlyTheAreasOwnDirectory) {
  SetArea('A', dir.Path() + "area/", "Files");
  dir.Write("area/ONE.TXT", "1");
  dir.Write("area/TWO.DOC", "2");
  // Lies one level above the area, where "..\*.TXT" would find it if the directory part of the
  // pattern were followed.
  dir.Write("OUTSIDE.TXT", "secret");
  const std::string start = std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r";
  const std::string expected = start + "ONE.TXT          0K \r" + Summary(1, 0, 12345);
  EXPECT_EQ(Run(" A ..\\*.TXT"), expected);
  EXPECT_EQ(Run(" A ../*.TXT"), expected);
  EXPECT_EQ(Run(" A C:*.TXT"), expected);
  // Nothing is left behind the last separator. The switch to all files looks at the argument
  // before it is reduced, so this pattern matches no file instead of every file.
  EXPECT_EQ(Run(" A ..\\..\\"), start + Summary(0, 0, 12345));
}

TEST_F(DirectoryCommandTest, AFileOf1023BytesIsListedAsZeroKilobytes) {
  SetArea('A', dir.Path(), "Files");
  dir.Write("ALMOST.BIN", std::string(1023, 'a'));
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "ALMOST.BIN       0K \r" + Summary(1, 0, 12345));
}

// The total is summed in bytes and divided once: 1800 / 1024 = 1, while adding up the rounded
// entries would give 0.
TEST_F(DirectoryCommandTest, ThreeFilesOf600BytesShowZeroEachAndOneKilobyteInTotal) {
  SetArea('A', dir.Path(), "Files");
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) dir.Write(name, std::string(600, 'x'));
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "A.TXT            0K B.TXT            0K C.TXT            0K \r" +
                           Summary(3, 1, 12345));
}

TEST_F(DirectoryCommandTest, ExactlyFourFilesFillOneLineAndNoExtraCrFollows) {
  SetArea('A', dir.Path(), "Files");
  for (const char* name : {"A", "B", "C", "D"}) dir.Write(name, "x");
  const std::string line =
      "A                0K B                0K C                0K D                0K\r";
  // Four entries of 19 characters, three blanks between them and the CR, which takes the place of
  // the fourth blank.
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(Run(" A"),
            std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" + line + Summary(4, 0, 12345));
}

// The fifth entry starts a new line and gets its blank like the first three; as 5 % 4 is not 0,
// the closing CR follows after the loop.
TEST_F(DirectoryCommandTest, FiveFilesGiveASecondLineOfOneEntryItsBlankAndACr) {
  SetArea('A', dir.Path(), "Files");
  for (const char* name : {"A", "B", "C", "D", "E"}) dir.Write(name, "x");
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "A                0K B                0K C                0K "
                           "D                0K\r"
                           "E                0K \r" +
                           Summary(5, 0, 12345));
}

// With a count of 0 the closing CR is left out, so the one empty line before the total is the
// summary's own.
TEST_F(DirectoryCommandTest, NoMatchingFileGivesNoFileLinesAndACountOfZero) {
  SetArea('A', dir.Path(), "Files");
  dir.Write("ONE.TXT", "1");
  EXPECT_EQ(Run(" A *.ZIP"),
            std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" + Summary(0, 0, 12345));
}

// The permission shows as N in the row but does not hold back the file list.
TEST_F(DirectoryCommandTest, AnAreaWithoutDownloadPermissionCanStillBeListed) {
  SetArea('U', dir.Path(), "Uploads", false, true);
  dir.Write("NEW.ZIP", "z");
  EXPECT_EQ(Run(" U"), std::string(kHeader) + Row('U', 'N', 'Y', "Uploads") + "\r" +
                           "NEW.ZIP          0K \r" + Summary(1, 0, 12345));
}

TEST_F(DirectoryCommandTest, AreaInfLinesComeBetweenTheRowAndTheFiles) {
  SetArea('A', dir.Path(), "Files");
  dir.Write("area.inf", "Welcome to area A\r\n\r\nNew files weekly\r\n");
  dir.Write("ONE.TXT", "1");
  // The empty line in area.inf goes out as a lone CR. The file is also listed like any other,
  // ahead of ONE.TXT although 'a' comes after 'O' in ASCII.
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "Welcome to area A\r\rNew files weekly\r" +
                           "area.inf         0K ONE.TXT          0K \r" + Summary(2, 0, 12345));
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(DirectoryCommandTest, AreaInfWithLfOrMixedLineEndsGoesOutWithCrs) {
  SetArea('A', dir.Path(), "Files");
  // The second text mixes CR LF with a bare LF and has no line end at its close; the last line
  // must still get its CR.
  for (const char* text : {"Welcome to area A\n\nNew files weekly\n", "Welcome to area A\r\n\nNew files weekly"}) {
    SCOPED_TRACE(text);
    dir.Write("area.inf", text);
    EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                             "Welcome to area A\r\rNew files weekly\r" + "area.inf         0K \r" +
                             Summary(1, 0, 12345));
  }
}

// The empty line belongs to the row's own send when an area is listed alone, so it does not depend
// on area.inf.
TEST_F(DirectoryCommandTest, AnAreaWithoutAreaInfGoesFromTheEmptyLineStraightToTheFiles) {
  SetArea('A', dir.Path(), "Files");
  dir.Write("ONE.TXT", "1");
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "ONE.TXT          0K \r" + Summary(1, 0, 12345));
}

TEST_F(DirectoryCommandTest, AnAreaInfLineLongerThanEightyCharactersGoesOutWholeWithOneCr) {
  SetArea('A', dir.Path(), "Files");
  // 80 is exactly one piece and 160 exactly two, where a spare CR could slip in; 200 goes out as
  // 80, 80 and 40. The last line, 94 characters, ends with the file instead of a line end.
  const std::string eighty(80, 'e');
  const std::string longer = std::string(100, 'l') + std::string(100, 'm');
  dir.Write("area.inf", eighty + "\r\n" + longer + "\r\n" + eighty + eighty + "\r\nlast" +
                            std::string(90, 't'));
  const std::string sent = Run(" A");
  const std::string start = std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r";
  EXPECT_EQ(sent, start + eighty + "\r" + longer + "\r" + eighty + eighty + "\r" + "last" +
                      std::string(90, 't') + "\r" + "area.inf         0K \r" +
                      Summary(1, 0, 12345));
}

TEST_F(DirectoryCommandTest, AStationThatLeavesDuringALongAreaInfGetsNothingMore) {
  SetArea('A', dir.Path(), "Files");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Line " + std::to_string(i) + "\r\n";
  dir.Write("area.inf", text);
  dir.Write("ONE.TXT", "1");
  StayFor(3 + 5);  // the two header lines, the row, five lines
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "Line 0\rLine 1\rLine 2\rLine 3\rLine 4\r");
  EXPECT_TRUE(link.linkLost);
  // The handle must be closed on this path too, where sending stops with most of the file unread.
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(DirectoryCommandTest, AStationThatLeavesDuringTheFilesGetsNoSummary) {
  SetArea('A', dir.Path(), "Files");
  for (const char* name : {"A", "B", "C"}) dir.Write(name, "x");
  // The seventh send, the blank after B's entry, finds the station gone; SendEntries then returns
  // false and the summary is skipped.
  StayFor(3 + 3);  // header, row, then A's entry, its blank and B's entry
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "A                0K B                0K");
}

TEST_F(DirectoryCommandTest, AStationGoneBeforeTheHeaderGetsNothing) {
  SetArea('A', dir.Path(), "Files");
  StayFor(0);
  EXPECT_EQ(Run(" A"), "");
  StayFor(0);
  // The first run has set the flag. It is put back so that the second run meets the loss itself,
  // this time in the area table.
  link.linkLost = false;
  EXPECT_EQ(Run(""), "");
}

TEST_F(DirectoryCommandTest, LargeSizesAndFreeSpaceShowTheirRealValuesAndWidenTheirFields) {
  SetArea('A', dir.Path(), "Files");
  Sparse("BIG.ISO", int64_t{3} << 30);
  // The largest size that still shows as 99999K, which just fills its five columns; the 3145728K
  // of BIG.ISO makes its entry two characters wider.
  Sparse("SMALL.TXT", 99999 * 1024 + 1023);
  // Gives 5368709120K, more than 32 bits hold and wider than the summary's eight columns.
  files.freeSpace = int64_t{5} << 40;  // 5 TiB
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "BIG.ISO      3145728K SMALL.TXT    99999K \r"
                           "\rTotal 2 file(s) in 3245727K, 5368709120K free\r");
}

TEST_F(DirectoryCommandTest, FreeSpaceThatCannotBeToldShowsAsZero) {
  // Path and description are set, so the area counts as active although its directory does not
  // exist: header and row still go out, then a count of 0.
  SetArea('A', dir.Path() + "missing/", "Gone");
  files.freeSpace = -1;  // ask the real file system, which knows no such directory
  EXPECT_EQ(Run(" A"),
            std::string(kHeader) + Row('A', 'Y', 'Y', "Gone") + "\r" + Summary(0, 0, 0));
}

TEST_F(DirectoryCommandTest, FreeSpaceComesFromTheFileSystemOfTheAreasDirectory) {
  SetArea('A', dir.Path(), "Files");
  files.freeSpace = -1;
  const int64_t free = realFiles.FreeSpace(dir.Path().c_str());
  ASSERT_GT(free, 0);
  const std::string sent = Run(" A");
  const size_t at = sent.find("K, ");
  ASSERT_NE(at, std::string::npos);
  // Steps over the three characters of "K, "; atoll then skips the blanks that pad the number.
  const long long shown = std::atoll(sent.c_str() + at + 3);
  // The tolerance is 1 GiB, counted in kilobytes, because other processes may use or free disk
  // space between the two readings.
  EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(free / 1024), 1024.0 * 1024);
}

TEST_F(DirectoryCommandTest, AnAreaPathEndingInABackslashListsItsDirectory) {
  std::string path = dir.Path();
  // Takes the place of the closing '/'. Both the opening of area.inf and the file search build on
  // this path, so both must accept it.
  path.back() = '\\';
  SetArea('A', path, "Files");
  dir.Write("area.inf", "Info\r\n");
  dir.Write("ONE.TXT", "1");
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" + "Info\r" +
                           "area.inf         0K ONE.TXT          0K \r" + Summary(2, 0, 12345));
}

TEST_F(DirectoryCommandTest, OnlyFilesAStationCanDownloadAreListed) {
  SetArea('A', dir.Path(), "Files");
  dir.Write("readme.txt", "x");
  // This name and a.b.c do not fit the 8.3 form, and INNER.TXT lies in a subdirectory, which the
  // search does not enter.
  dir.Write("long file name.txt", "x");
  dir.Write("a.b.c", "x");
  dir.Write("sub/INNER.TXT", "x");
  // The pipe and the symbolic link have names that would fit; they are left out for what they are,
  // the link even though it leads to a regular file.
  ASSERT_EQ(::mkfifo((dir.Path() + "PIPE.TXT").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/etc/passwd", (dir.Path() + "PASSWD").c_str()), 0);
  EXPECT_EQ(Run(" A"), std::string(kHeader) + Row('A', 'Y', 'Y', "Files") + "\r" +
                           "readme.txt       0K \r" + Summary(1, 0, 12345));
}

}  // namespace
}  // namespace korvane
