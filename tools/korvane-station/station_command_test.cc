// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/station_command.h"

#include <gtest/gtest.h>

#include "tools/korvane-station/station_run.h"

namespace korvane::station {
namespace {

using Kind = StationCommand::Kind;

// Checks the parser from both sides: words that must parse are compared field by field, and words
// that must fail are compared by their exact error text. The order rule for bye and drop is tested
// on whole lists, because a single word cannot break it. SafeLocalName, declared in station_run.h,
// is covered here too, as it also turns outside text into a name.
TEST(StationCommand, ParsesEveryKind) {
  struct Row {
    const char* word;
    Kind kind;
    std::string text, area, name, local;
    int pauseMs;
  };
  // Backslashes in a cmd word stay as typed, while raw decodes them. The two put rows show the
  // server's name taken from the path and then given explicitly.
  const Row rows[] = {
      {"cmd:W A", Kind::kCmd, "W A", "", "", "", 0},
      {"cmd:", Kind::kCmd, "", "", "", "", 0},
      {"cmd:W A ..\\*.TXT", Kind::kCmd, "W A ..\\*.TXT", "", "", "", 0},
      {"raw:G4\\r\\e[1m", Kind::kRaw, "G4\r\x1b[1m", "", "", "", 0},
      {"get:A:README.TXT", Kind::kGet, "", "A", "README.TXT", "", 0},
      {"get:A:README.TXT:copy.txt", Kind::kGet, "", "A", "README.TXT", "copy.txt", 0},
      {"put:U:/tmp/x/data.bin", Kind::kPut, "", "U", "data.bin", "/tmp/x/data.bin", 0},
      {"put:U:data.bin:NEW.BIN", Kind::kPut, "", "U", "NEW.BIN", "data.bin", 0},
      {"pause:1.5", Kind::kPause, "", "", "", "", 1500},
      {"wait", Kind::kWait, "", "", "", "", 0},
      {"bye", Kind::kBye, "", "", "", "", 0},
      {"drop", Kind::kDrop, "", "", "", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    std::string error;
    std::optional<StationCommand> command = ParseStationCommand(row.word, error);
    // Stops the test before the dereferences below and prints the parser's reason.
    ASSERT_TRUE(command) << error;
    EXPECT_EQ(command->kind, row.kind);
    EXPECT_EQ(command->text, row.text);
    EXPECT_EQ(command->area, row.area);
    EXPECT_EQ(command->name, row.name);
    EXPECT_EQ(command->local, row.local);
    EXPECT_EQ(command->pauseMs, row.pauseMs);
  }
}

TEST(StationCommand, RefusesMalformedWordsWithAReason) {
  struct Row {
    const char* word;
    const char* error;
  };
  // "get:A:X:" is refused although the third part is optional: once its colon is there, the part
  // may not be empty. "put:U:dir/" has a valid shape and fails later, when no file name can be
  // derived.
  const Row rows[] = {
      {"W", "unknown command"},
      {"bye:now", "unknown command"},
      {"get:A", "expected get:AREA:NAME[:LOCAL]"},
      {"get::X", "expected get:AREA:NAME[:LOCAL]"},
      {"get:A:X:", "expected get:AREA:NAME[:LOCAL]"},
      {"put:U:a:b:c", "expected put:AREA:LOCAL[:NAME]"},
      {"put:U:dir/", "no name on the server for dir/"},
      {"pause:soon", "expected pause:SECONDS"},
      {"pause:-1", "expected pause:SECONDS"},
      {"raw:\\q", "bad escape in raw text (known: \\r \\n \\t \\e \\0 \\\\ \\xHH)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    std::string error;
    EXPECT_FALSE(ParseStationCommand(row.word, error));
    EXPECT_EQ(error, row.error);
  }
}

TEST(StationCommand, NothingMayFollowByeOrDrop) {
  std::string error;
  EXPECT_TRUE(ParseStationCommands({"cmd:V", "bye"}, error));
  EXPECT_FALSE(ParseStationCommands({"bye", "cmd:V"}, error));
  // The message names the offending word first and then the command that closed the list. It has
  // to be compared here, before the next call writes to error again.
  EXPECT_EQ(error, "'cmd:V': nothing can follow bye");
  EXPECT_FALSE(ParseStationCommands({"drop", "drop"}, error));
}

// Covers names from a server that may use either kind of slash, climb out of a directory or carry
// a drive letter.
TEST(SafeLocalName, KeepsOnlyAPlainLastComponent) {
  struct Row {
    const char* name;
    const char* safe;
  };
  // An empty result means that no usable name is left. The control character makes the whole name
  // unusable; it is not merely dropped from it.
  const Row rows[] = {
      {"README.TXT", "README.TXT"}, {"C:\\FILES\\X.TXT", "X.TXT"}, {"../../etc/passwd", "passwd"},
      {"..", ""},                   {"dir/", ""},                  {"A:..", ""},
      {"bad\x01name", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SafeLocalName(row.name), row.safe);
  }
}

}  // namespace
}  // namespace korvane::station
