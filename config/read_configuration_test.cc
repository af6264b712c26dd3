// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/read_configuration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/config_number.h"
#include "platform/sim/recording_configuration_check.h"
#include "platform/sim/sim_platform.h"

namespace korvane {
namespace {

// Joins lines as korvane.cfg holds them: each ends in CR LF.
std::string Cfg(const std::vector<std::string>& lines) {
  // The last line gets its line end too. A case that needs an unfinished last line adds that text
  // after the call.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The usual head and tail around some area lines.
std::string WithAreas(const std::vector<std::string>& areaLines) {
  std::vector<std::string> lines = {"1", "10", "Korvane Test"};
  lines.insert(lines.end(), areaLines.begin(), areaLines.end());
  lines.push_back("*");
  lines.push_back("korvane>");
  return Cfg(lines);
}

// What one letter's area should hold after the read. The path is the stored form, with its
// separator at the end, and the flags are 1 or 0.
struct AreaWant {
  char letter;
  std::string path;
  std::string description;
  int download;
  int upload;
};

// One file and the whole configuration it should give. Areas that should come out reset are left
// out of the list as well, since a reset area equals one never mentioned.
struct ConfigCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: there is no korvane.cfg
  int16_t port;
  int16_t appl;
  std::string systemName;
  std::string prompt;
  std::vector<AreaWant> areas;  // every other area keeps its start values
};

// 1 + 63 = 64 characters with no separator at the end, so the stored path grows to 65.
const std::string kPath64 = "/" + std::string(63, 'p');
// 71 characters, chosen for two cuts at once. "A," and the path take 73 characters, ",Desc" brings
// that to 78 and ",Y," to 81, so the upload flag is character 82 and is lost with the rest of the
// line. The fourth comma is still there, so the download flag is taken. The path itself is then
// cut to 64 and gets its slash.
const std::string kPath71 = "/" + std::string(70, 'q');
// 1 + 62 + 1 = 64 characters, the last one a separator, so nothing is added.
const std::string kPath64Slash = "/" + std::string(62, 'r') + "/";
// 1 + 62 + 2 = 65 characters: the backslash is number 64 and the 't' after it is cut off. The
// separator test must look at the cut path, or a slash would be added after the backslash.
const std::string kPath65Backslash = "/" + std::string(62, 's') + "\\t";
// The letter changes after 40 characters, so the expected text shows that the first 40 are kept
// and not some others.
const std::string kDescription50 = std::string(40, 'd') + std::string(10, 'e');
const std::string kName100 = std::string(100, 'N');
const std::string kPrompt90 = std::string(90, 'P');

// Builds the table for the test below. Expected values are written out by hand or cut with substr,
// not worked out by the code under test.
std::vector<ConfigCase> Cases() {
  // A whole line that fills area A with both flags set. Cases put it before a defective line for
  // A, because a reset can only be seen on an area that held something.
  const std::string earlierA = "A,/srv/a,Files,Y,Y";
  // Some rows rest on the order in which ReadAreaLine works. It resets the area first, so "Areas
  // follow" wipes area A although it has no comma. It sets both flags only after finding the
  // fourth comma, so "A,C:\FILES\,Files,Y" leaves downloads off despite its Y. In the row with 81
  // 'S' characters, the cut rest would read as a line for area B, so an empty area list proves
  // that it was dropped.
  return {
      // The area lines and the areas they give.
      {"lower-case letter and flags, separator appended", WithAreas({"a,c:\\files,Misc files,y,n"}),
       1, 10, "Korvane Test", "korvane>", {{'A', "c:\\files/", "Misc files", 1, 0}}},
      {"path that ends in a backslash keeps it alone", WithAreas({"B,D:\\UP\\,Uploads,N,Y"}), 1, 10,
       "Korvane Test", "korvane>", {{'B', "D:\\UP\\", "Uploads", 0, 1}}},
      {"blanks are not trimmed, so the flags are blanks",
       WithAreas({"A, C:\\FILES, Files, Y, Y"}), 1, 10, "Korvane Test", "korvane>",
       {{'A', " C:\\FILES/", " Files", 0, 0}}},
      {"a letter alone resets the area", WithAreas({earlierA, "A"}), 1, 10, "Korvane Test",
       "korvane>", {}},
      {"a path without a closing comma resets the area", WithAreas({earlierA, "A,C:\\FILES"}), 1,
       10, "Korvane Test", "korvane>", {}},
      {"a description without a closing comma is not taken",
       WithAreas({"A,C:\\FILES\\,Files"}), 1, 10, "Korvane Test", "korvane>",
       {{'A', "C:\\FILES\\", "", 0, 0}}},
      {"three commas: active, neither flag", WithAreas({"A,C:\\FILES\\,Files,Y"}), 1, 10,
       "Korvane Test", "korvane>", {{'A', "C:\\FILES\\", "Files", 0, 0}}},
      {"empty path becomes the separator alone", WithAreas({"C,,Root,Y,N"}), 1, 10,
       "Korvane Test", "korvane>", {{'C', "/", "Root", 1, 0}}},
      {"a word that begins with a letter resets that area",
       WithAreas({earlierA, "Areas follow"}), 1, 10, "Korvane Test", "korvane>", {}},
      {"a line that begins with a digit is ignored", WithAreas({earlierA, "1,C:\\X,Numbers,Y,Y"}),
       1, 10, "Korvane Test", "korvane>", {{'A', "/srv/a/", "Files", 1, 1}}},
      {"a linux path gets its slash", WithAreas({"F,/srv/files,Files,Y,Y"}), 1, 10,
       "Korvane Test", "korvane>", {{'F', "/srv/files/", "Files", 1, 1}}},
      {"the last letter", WithAreas({"z,/zz/,Last,n,y"}), 1, 10, "Korvane Test", "korvane>",
       {{'Z', "/zz/", "Last", 0, 1}}},
      {"flags: nothing after the fourth comma, other letters, the rest ignored",
       WithAreas({"A,/a,One,Y,", "B,/b,Two,,Y", "C,/c,Three,X,Yes please"}), 1, 10,
       "Korvane Test", "korvane>",
       {{'A', "/a/", "One", 1, 0}, {'B', "/b/", "Two", 0, 1}, {'C', "/c/", "Three", 0, 1}}},
      {"empty lines and lines that begin with a blank are ignored",
       WithAreas({"", " A,/x,Blank,Y,Y", "B,/b,Bee,Y,N"}), 1, 10, "Korvane Test", "korvane>",
       {{'B', "/b/", "Bee", 1, 0}}},
      {"two lines for one letter: the later wins", WithAreas({"A,/one,First,Y,Y", "a,/two/,Second,N,Y"}),
       1, 10, "Korvane Test", "korvane>", {{'A', "/two/", "Second", 0, 1}}},
      {"two lines for one letter: the later wins even when defective",
       WithAreas({"A,/one,First,Y,Y", "A,/two/,Second"}), 1, 10, "Korvane Test", "korvane>",
       {{'A', "/two/", "", 0, 0}}},
      {"a description of 50 characters keeps its first 40",
       WithAreas({"D,/d," + kDescription50 + ",Y,Y"}), 1, 10, "Korvane Test", "korvane>",
       {{'D', "/d/", std::string(40, 'd'), 1, 1}}},
      // Paths at the length limit.
      {"a 64-character path that needs its separator is stored whole",
       WithAreas({"A," + kPath64 + ",Desc,Y,Y"}), 1, 10, "Korvane Test", "korvane>",
       {{'A', kPath64 + "/", "Desc", 1, 1}}},
      {"a 64-character path that ends in a slash stays as it is",
       WithAreas({"A," + kPath64Slash + ",Desc,Y,Y"}), 1, 10, "Korvane Test", "korvane>",
       {{'A', kPath64Slash, "Desc", 1, 1}}},
      {"a longer path whose first 64 end in a backslash is cut there",
       WithAreas({"A," + kPath65Backslash + ",Desc,Y,Y"}), 1, 10, "Korvane Test", "korvane>",
       {{'A', kPath65Backslash.substr(0, 64), "Desc", 1, 1}}},
      // The section's end and the prompt.
      {"a star line right after line 3: no areas, the next line is the prompt",
       Cfg({"1", "10", "Korvane Test", "*", "the prompt", "A,/after,After,Y,Y"}), 1, 10,
       "Korvane Test", "the prompt", {}},
      {"the rest of the star line is ignored",
       Cfg({"1", "10", "Korvane Test", "B,/b,Bee,Y,Y", "*** end of areas ***", "ready>"}), 1, 10,
       "Korvane Test", "ready>", {{'B', "/b/", "Bee", 1, 1}}},
      {"a star system name is just a name", Cfg({"1", "10", "*Star*", "B,/b,Bee,Y,Y", "*", ">"}),
       1, 10, "*Star*", ">", {{'B', "/b/", "Bee", 1, 1}}},
      {"lines after the prompt are ignored",
       Cfg({"1", "10", "Korvane Test", "*", ">", "*", "C,/c,Late,Y,Y"}), 1, 10, "Korvane Test", ">",
       {}},
      {"no file at all: every start value", std::nullopt, 0, 0, "", "", {}},
      {"an empty file: every start value", std::string(), 0, 0, "", "", {}},
      {"a file that ends after line 1", Cfg({"7"}), 7, 0, "", "", {}},
      {"a file without a star line keeps its areas and an empty prompt",
       Cfg({"1", "10", "Korvane Test", "A,/a,Files,Y,Y", "B,/b,More,N,N"}), 1, 10, "Korvane Test",
       "", {{'A', "/a/", "Files", 1, 1}, {'B', "/b/", "More", 0, 0}}},
      {"a file that ends with the star line has an empty prompt",
       Cfg({"1", "10", "Korvane Test", "A,/a,Files,Y,Y", "*"}), 1, 10, "Korvane Test", "",
       {{'A', "/a/", "Files", 1, 1}}},
      {"a last line without its line end still counts",
       Cfg({"1", "10", "Korvane Test", "*"}) + "no line end", 1, 10, "Korvane Test", "no line end",
       {}},
      // Lines longer than 81 characters are cut at 81, their rest dropped.
      {"long name and prompt are cut at 81",
       Cfg({"1", "10", kName100, "B,/b,Bee,Y,Y", "*", kPrompt90}), 1, 10, kName100.substr(0, 81),
       kPrompt90.substr(0, 81), {{'B', "/b/", "Bee", 1, 1}}},
      {"the cut rest of a long line is not a line of its own",
       Cfg({"1", "10", std::string(81, 'S') + "B,/tail,Tail,Y,Y", "*", ">"}), 1, 10,
       std::string(81, 'S'), ">", {}},
      {"a long area line loses what lies past 81: here the upload flag",
       WithAreas({"A," + kPath71 + ",Desc,Y,Y"}), 1, 10, "Korvane Test", "korvane>",
       {{'A', kPath71.substr(0, 64) + "/", "Desc", 1, 0}}},
      // The number lines.
      {"number lines as atoi reads them", Cfg({"  +3 ports", "-1", "Name", "*", ">"}), 3, -1,
       "Name", ">", {}},
      {"number lines that are no numbers give 0", Cfg({"port 1", "", "Name", "*", ">"}), 0, 0,
       "Name", ">", {}},
      {"number lines keep their low 16 bits", Cfg({"65537", "40000", "Name", "*", ">"}), 1,
       -25536, "Name", ">", {}},
  };
}

// Reads each file without a check and compares every setting and all 26 areas, so a value that
// strays into an area the row does not list fails as well.
TEST(ReadConfiguration, FillsTheServerConfigByTheRulesOfEachLine) {
  for (const ConfigCase& row : Cases()) {
    SCOPED_TRACE(row.name);
    // A new platform for each row, so that no korvane.cfg is left from the row before.
    sim::SimPlatform sim;
    // Without a file nothing is written, which is different from the row that writes an empty one:
    // there the file opens and ends at once.
    if (row.file) sim.dir.Write("korvane.cfg", *row.file);
    ServerConfig config;
    // ReadConfiguration joins directory and file name without adding a separator, so Path() has to
    // end in one.
    ReadConfiguration(sim.files, sim.dir.Path().c_str(), config);

    EXPECT_EQ(config.portNumber, row.port);
    EXPECT_EQ(config.applNumber, row.appl);
    EXPECT_EQ(std::string(config.systemName), row.systemName);
    EXPECT_EQ(std::string(config.promptText), row.prompt);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      // Starts as an empty area with both flags off. That stays the expectation unless the row
      // lists this letter.
      AreaWant want{letter, "", "", 0, 0};
      for (const AreaWant& area : row.areas) {
        if (area.letter == letter) want = area;
      }
      SCOPED_TRACE(std::string("area ") + letter);
      const FileArea& area = config.areas.ForLetter(letter);
      EXPECT_EQ(std::string(area.path), want.path);
      EXPECT_EQ(std::string(area.description), want.description);
      EXPECT_EQ(area.downloadAllowed, want.download);
      EXPECT_EQ(area.uploadAllowed, want.upload);
    }
    // The file must be closed again on each way out, also when it ends within the settings, and
    // nothing may count as open when there was no file.
    EXPECT_EQ(sim.files.OpenCount(), 0);
  }
}

// A has both flags at N and is still active, so the flags play no part. B has no comma after its
// description, which is therefore not taken. C has an empty path, but that is stored as "/" and so
// counts as one. D is never mentioned.
TEST(ReadConfiguration, AnAreaIsActiveOnlyWithPathAndDescription) {
  sim::SimPlatform sim;
  sim.dir.Write("korvane.cfg", WithAreas({"A,/a,Files,N,N", "B,/b,Files", "C,,Root,Y,Y"}));
  ServerConfig config;
  ReadConfiguration(sim.files, sim.dir.Path().c_str(), config);
  EXPECT_TRUE(config.areas.ForLetter('A').Active());
  EXPECT_FALSE(config.areas.ForLetter('B').Active());
  EXPECT_TRUE(config.areas.ForLetter('C').Active());
  EXPECT_FALSE(config.areas.ForLetter('D').Active());
}

// nano and vim write LF alone; a file may mix both.
TEST(ReadConfiguration, LfLineEndsReadAsCrLfOnes) {
  // The empty line in the middle shows that a bare line end is read as a line of its own and does
  // not end the areas. The last entry stands after the prompt and must change nothing.
  const std::vector<std::string> lines = {"1", "10", "Korvane Test", "a,/srv/files,Misc files,y,n",
                                          "", "U,/srv/up/,Uploads,Y,Y", "*", "korvane>", "ignored"};
  // Takes a function from line index to line end, so that one list of lines can be written in each
  // style. The parameter is auto because every lambda passed in has a type of its own.
  auto join = [&](auto end) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + end(i);
    return text;
  };
  struct Row {
    const char* name;
    std::string file;
  };
  // The mixed file ends its first line in LF, its second in CR LF, and so on in turn. In the last
  // row only "ignored" lacks its line end, so the prompt is still a finished line.
  const Row rows[] = {
      {"CR LF", join([](size_t) { return "\r\n"; })},
      {"LF", join([](size_t) { return "\n"; })},
      {"mixed", join([](size_t i) { return i % 2 == 0 ? "\n" : "\r\n"; })},
      {"LF, no line end at the end", join([&](size_t i) { return i + 1 == lines.size() ? "" : "\n"; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::SimPlatform sim;
    sim.dir.Write("korvane.cfg", row.file);
    ServerConfig config;
    ReadConfiguration(sim.files, sim.dir.Path().c_str(), config);
    // The same values are expected for each row. A CR left at the end of a line would show in the
    // system name and the prompt, which are copied from the line as they stand.
    EXPECT_EQ(config.portNumber, 1);
    EXPECT_EQ(config.applNumber, 10);
    EXPECT_STREQ(config.systemName, "Korvane Test");
    EXPECT_STREQ(config.promptText, "korvane>");
    EXPECT_STREQ(config.areas.ForLetter('A').path, "/srv/files/");
    EXPECT_STREQ(config.areas.ForLetter('A').description, "Misc files");
    EXPECT_EQ(config.areas.ForLetter('A').downloadAllowed, 1);
    EXPECT_STREQ(config.areas.ForLetter('U').path, "/srv/up/");
    EXPECT_EQ(config.areas.ForLetter('U').uploadAllowed, 1);
  }
}

// Compares texts up to their closing zero, not byte by byte, so what lies behind the zero in a
// buffer makes no difference.
bool SameConfig(const ServerConfig& a, const ServerConfig& b) {
  bool same = a.portNumber == b.portNumber && a.applNumber == b.applNumber &&
              std::strcmp(a.systemName, b.systemName) == 0 && std::strcmp(a.promptText, b.promptText) == 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const FileArea& x = a.areas.ForLetter(letter);
    const FileArea& y = b.areas.ForLetter(letter);
    // Once false, same stays false through the remaining letters.
    same = same && std::strcmp(x.path, y.path) == 0 && std::strcmp(x.description, y.description) == 0 &&
           x.downloadAllowed == y.downloadAllowed && x.uploadAllowed == y.uploadAllowed;
  }
  return same;
}

// What the sysop is told about each kind of fault, and about nothing else.
TEST(ReadConfiguration, TellsTheCheckWhatIsWrongLineByLine) {
  // The entries in told are exact and in order. Faults found while reading come first, each with
  // its line number, or 0 when the fault belongs to the file as a whole. The active areas follow
  // in letter order, because ReadConfiguration goes through them only after closing the file.
  struct Row {
    const char* name;
    std::optional<std::string> file;
    std::vector<std::string> told;
  };
  // Must match kForm in config_faults.cc, with the brackets the messages put around it.
  const std::string form = "(LETTER,PATH,DESCRIPTION,Y|N,Y|N)";
  const std::vector<Row> rows = {
      {"a whole configuration: only its active areas are looked at",
       WithAreas({"a,/srv/files,Files,y,n", "", "U,/srv/up,Uploads,Y,Y", "D,/srv/off,,Y,Y"}),
       {"7: area D has an empty description, so it is off", "area A line 4: /srv/files/",
        "area U line 6: /srv/up/ (uploads)"}},
      {"no korvane.cfg", std::nullopt, {"unopened: @korvane.cfg"}},
      {"a line that is no area line", WithAreas({"1,/srv/x,Numbers,Y,Y", "# areas"}),
       {"4: '1,/srv/x,Numbers,Y,Y' is not an area line " + form + " and is ignored; an area line begins with its letter",
        "5: '# areas' is not an area line " + form + " and is ignored; an area line begins with its letter"}},
      {"too few fields", WithAreas({"A", "B,/srv/b", "C,/srv/c,Files", "D,/srv/d,Files,Y"}),
       {"4: area A has no path " + form + ", so it is off", "5: area B has no path " + form + ", so it is off",
        "6: area C has no comma after its description " + form + ", so it is off",
        "7: area D has no upload flag after a comma " + form + ", so neither downloads nor uploads are allowed",
        "area D line 7: /srv/d/"}},
      {"flags that are not Y or N", WithAreas({"A, /a, Files, Y, Y", "B,/b,Files,Y,x", "C,/c,Files,,"}),
       {"4: area A's download and upload flags are a blank and a blank, not Y or N, so neither is allowed",
        "5: area B's upload flag is 'x', not Y or N, so uploads are not allowed",
        "6: area C's download and upload flags are missing and missing, not Y or N, so neither is allowed",
        "area A line 4:  /a/", "area B line 5: /b/", "area C line 6: /c/"}},
      {"a letter given twice", WithAreas({"A,/a,One,Y,N", "a,/b,Two,Y,N"}),
       {"5: area A again (first on line 4): this line replaces that one", "area A line 5: /b/"}},
      {"number lines that are no numbers", Cfg({"port", "10", "Name", "*", ">"}),
       {"1: the host port number should be a number; 'port' gives 0"}},
      {"no '*' line", Cfg({"1", "10", "Name", "A,/a,Files,Y,N"}),
       {"0: no line begins with '*' after the area lines, so the prompt is empty; end the areas with '*' and put "
        "the prompt on the next line",
        "area A line 4: /a/"}},
      {"no prompt after the '*' line", Cfg({"1", "10", "Name", "*"}),
       {"4: no prompt line follows the '*' line, so the prompt is empty"}},
      {"a file that ends in the settings", Cfg({"1", "10"}),
       {"0: ends before its third line: port, application number and system name come first, then the area "
        "lines, a line beginning with '*' and the prompt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::SimPlatform sim;
    if (row.file) sim.dir.Write("korvane.cfg", *row.file);
    // Two separate configurations: one read with a check, one without, to be compared at the end.
    ServerConfig config, unchecked;
    sim::RecordingConfigurationCheck check;
    ReadConfiguration(sim.files, sim.dir.Path().c_str(), config, &check);
    // A copy, because the rows are const and the '@' in it is about to be replaced.
    std::vector<std::string> want = row.told;
    for (std::string& text : want) {
      // The '@' stands for the directory, whose path is known only once sim exists. One
      // replacement per text is enough, as no row has more than one '@' in a text.
      if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, sim.dir.Path());
    }
    // Comparing the whole lists also catches a message too many or one out of order.
    EXPECT_EQ(check.told, want);
    // The check changes nothing that is read.
    ReadConfiguration(sim.files, sim.dir.Path().c_str(), unchecked);
    EXPECT_TRUE(SameConfig(config, unchecked));
  }
}

// Covers the number reader by itself, without a file: white space, signs, where the digits end,
// and the wrap to 16 bits.
TEST(ConfigNumber, ReadsTheNumberAtTheStartOfTheText) {
  struct Row {
    const char* text;
    int16_t value;
  };
  // Values wrap modulo 65536 and are then read as signed: 40000 - 65536 = -25536, and 65537 gives
  // 1. The twenty nines are one less than 10 to the 20th, which is a multiple of 65536, so they
  // give -1. Only one sign is taken and a digit must follow it directly, so "--5" and "- 5" give
  // 0. "0x1F" stops at the 'x', and "007" is read as decimal.
  const Row rows[] = {
      {"12", 12},         {" \t 12abc", 12}, {"+7", 7},       {"-1", -1},
      {"-32768", -32768}, {"32767", 32767},  {"32768", -32768}, {"65535", -1},
      {"65536", 0},       {"65537", 1},      {"40000", -25536}, {"99999999999999999999", -1},
      {"", 0},            {"x5", 0},         {"- 5", 0},      {"--5", 0},
      {"0x1F", 0},        {"007", 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ConfigNumber(row.text), row.value);
  }
}

}  // namespace
}  // namespace korvane
