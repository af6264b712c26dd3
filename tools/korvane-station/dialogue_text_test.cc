// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/dialogue_text.h"

#include <gtest/gtest.h>

namespace korvane::station {
namespace {

// Pins down the exact CR positions and whole-line rules that the dialogue functions depend on,
// using literal server text. The larger tests walk over tables or lists and name the current entry
// with SCOPED_TRACE, so a failure shows which input caused it. Where a function returns an
// optional, an empty one is an expected outcome of its own, distinct from an empty string.
TEST(LearnPrompt, TakesTheLineAfterTheWelcomesEmptyLine) {
  struct Row {
    const char* name;
    const char* received;
    std::optional<std::string> prompt;
  };
  // The "empty prompt" row expects "", a prompt that has arrived and is empty, while the rows
  // still arriving expect nullopt, which tells a caller to read on.
  const Row rows[] = {
      {"plain", "\rWelcome G4ABC to Korvane\r\rFiles>\r", "Files>"},
      {"empty prompt", "\rWelcome G4ABC to Korvane\r\r\r", ""},
      {"after a login prompt", "Callsign:\r\rWelcome G4ABC to X\r\rok\r", "ok"},
      {"prompt still arriving", "\rWelcome G4ABC to X\r\rFil", std::nullopt},
      {"welcome still arriving", "\rWelcome G4A", std::nullopt},
      {"no welcome", "Port busy\r", std::nullopt},
      {"welcome inside a line is not one", "say Welcome X\r\rno\r", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LearnPrompt(row.received), row.prompt);
  }
}

// The frame must be complete and last: a missing final CR or later text defeats it. With an empty
// prompt the frame is three CRs, so a single CR is too short.
TEST(EndsWithPrompt, NeedsTheWholeFrameAtTheEnd) {
  EXPECT_TRUE(EndsWithPrompt("\r\rTransfer OK\r\rFiles>\r", "Files>"));
  EXPECT_FALSE(EndsWithPrompt("\r\rTransfer OK\r\rFiles>", "Files>"));
  EXPECT_FALSE(EndsWithPrompt("\r\rFiles>\r more", "Files>"));
  EXPECT_TRUE(EndsWithPrompt("\r\r\r", ""));
  EXPECT_FALSE(EndsWithPrompt("\r", ""));
}

TEST(WithoutPrompt, KeepsTheRepliesOwnLastCr) {
  EXPECT_EQ(WithoutPrompt("\r\rTransfer OK\r\rFiles>\r", "Files>"), "\r\rTransfer OK\r");
  EXPECT_EQ(WithoutPrompt("no prompt", "Files>"), "no prompt");
}

TEST(FailureIn, FindsTheServersFailureLines) {
  const char* failures[] = {
      "\r\rUnrecognised command 'X Y'\r",
      "\r\rSorry - File Unavailable\r",
      "\r\rYou forgot to specify a file area!!\r",
      "\r\rPlease specify the area as A to Z !!\r",
      "\r\rArea Q not active !!\r",
      "\r\rYou cannot download from area B !!\r",
      "\r\rYou cannot upload to area A !!\r",
      "\r\rYou forgot to specify a file !!\r",
      "\r\rFile 'NONE.TXT' not found !!\r",
      "\r\rFile 'A.TXT' already exists !!\r",
      "\r\rError in creating file 'A.TXT' !!\r",
      "\r\rTransfer aborted\r",
  };
  for (const char* reply : failures) {
    SCOPED_TRACE(reply);
    std::optional<std::string> found = FailureIn(reply);
    // Must be an ASSERT, because the next line dereferences found.
    ASSERT_TRUE(found);
    // Rebuilding the reply around the found text proves that the complete line came back, without
    // its CRs.
    EXPECT_EQ("\r\r" + *found + "\r", reply);
  }
}

// Near misses matter here: "Area D U Description" has a known beginning but not its end, and "File
// transfers" lacks the quote that must follow "File ".
TEST(FailureIn, FindsNoneInOrdinaryReplies) {
  for (const char* reply : {"\r\rTransfer OK\r", "\rTransfer OK\r", "\r\rArea D U Description\r",
                            "\r\rKorvane Ver 1.00\r", "\r\rFile transfers are welcome\r"}) {
    SCOPED_TRACE(reply);
    EXPECT_FALSE(FailureIn(reply));
  }
}

TEST(HasLine, MatchesWholeLinesOnly) {
  EXPECT_TRUE(HasLine("\r\rTransfer OK\r", "Transfer OK"));
  EXPECT_FALSE(HasLine("\r\rTransfer OK now\r", "Transfer OK"));
}

TEST(DecodeEscapes, TurnsEscapesIntoBytes) {
  struct Row {
    const char* text;
    std::optional<std::string> bytes;
  };
  // Expected values holding a zero byte are built with an explicit length of 3, since a plain C
  // string would stop at that byte.
  const Row rows[] = {
      {"plain", "plain"},
      {"a\\rb\\n", "a\rb\n"},
      {"\\e[2J", "\x1b[2J"},
      {"\\x00\\xff\\x4A", std::string("\0\xff" "J", 3)},
      {"\\0\\t\\\\", std::string("\0\t\\", 3)},
      {"bad\\q", std::nullopt},
      {"trailing\\", std::nullopt},
      {"\\x4", std::nullopt},
      {"\\xZZ", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DecodeEscapes(row.text), row.bytes);
  }
}

}  // namespace
}  // namespace korvane::station
