// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/text_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/sim/sim_files.h"

namespace korvane {
namespace {

using sim::SimFiles;
using sim::TempDir;

// One result of a read, written as "line:AB", "piece:AB", "last:AB" or "none".
std::string Describe(TextLine kind, const char* buffer) {
  // For kNone the buffer's text is left out, as there is no line to compare. The other kinds
  // append it as a C string, so they also rely on the reader having ended it with a NUL.
  switch (kind) {
    case TextLine::kNone:
      return "none";
    case TextLine::kLine:
      return std::string("line:") + buffer;
    case TextLine::kPiece:
      return std::string("piece:") + buffer;
    case TextLine::kLastLine:
      return std::string("last:") + buffer;
  }
  return "?";
}

using Reader = TextLine (*)(Files&, FileHandle, char*, size_t);

// bytes is a std::string so that a case can hold NUL bytes. Such a literal needs its length given,
// as the 8 in "A\0B\r\n\0\r\n"; without it the string would stop at the first NUL.
struct Case {
  const char* name;
  std::string bytes;
  size_t capacity;
  std::vector<std::string> results;  // up to and including the first "none"
};

class TextLineTest : public ::testing::Test {
 protected:
  // Reads the file until "none" (or one result more than expected).
  std::vector<std::string> ReadAll(Reader reader, const std::string& bytes, size_t capacity,
                                   size_t expected) {
    dir.Write("TEXT.TXT", bytes);
    FileHandle file = files.OpenRead((dir.Path() + "TEXT.TXT").c_str());
    EXPECT_NE(file, kNoFile);
    std::vector<std::string> results;
    // One byte more than the reader is told of: with a capacity of 4, buffer[4] is a guard that
    // must still be '#' after each call.
    std::vector<char> buffer(capacity + 1, '#');
    // The bound lets in one result too many. A reader that never says "none" then fails the
    // comparison instead of looping for ever: with 3 results expected, the loop stops after 4.
    while (results.size() <= expected) {
      const TextLine kind = reader(files, file, buffer.data(), capacity);
      EXPECT_EQ(buffer[capacity], '#') << "wrote past the buffer";
      results.push_back(Describe(kind, buffer.data()));
      if (kind == TextLine::kNone) break;
    }
    files.Close(file);
    return results;
  }

  void Check(Reader reader, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(ReadAll(reader, c.bytes, c.capacity, c.results.size()), c.results);
    }
  }

  TempDir dir;
  PosixFiles real;
  // Built from real, so it must stay declared after it: members are initialised in the order of
  // declaration and destroyed in reverse.
  SimFiles files{real};
};

TEST_F(TextLineTest, ReadTextLineSplitsTheBytesIntoLines) {
  const size_t kWide = 256;
  // In "\r\r\r\nA" the first CR ends an empty line and takes the second CR with it; the third ends
  // another and takes the LF, which leaves "A". In "AB\r" the read after the CR meets the end of
  // the file, which is no error, so the line is still whole.
  Check(ReadTextLine,
        {
            {"CR LF lines, the last without a line end", "AB\r\nCD", kWide,
             {"line:AB", "line:CD", "none"}},
            {"CR LF alone is an empty line", "\r\n", kWide, {"line:", "none"}},
            {"empty lines between lines", "AB\r\n\r\nCD\r\n", kWide,
             {"line:AB", "line:", "line:CD", "none"}},
            {"the byte after a CR is dropped whatever it is", std::string("AB\rXCD\r\n"), kWide,
             {"line:AB", "line:CD", "none"}},
            {"a CR after a CR is dropped too", "\r\r\r\nA", kWide,
             {"line:", "line:", "line:A", "none"}},
            {"a CR as the very last byte ends the line", "AB\r", kWide, {"line:AB", "none"}},
            {"a LF without a CR ends a line", "A\nB\r\n", kWide,
             {"line:A", "line:B", "none"}},
            {"an empty file gives nothing at once", "", kWide, {"none"}},
            {"NUL bytes add nothing", std::string("A\0B\r\n\0\r\n", 8), kWide,
             {"line:AB", "line:", "none"}},
            {"code page bytes pass unchanged", "\xC9\xCD\xBB\r\n", kWide,
             {"line:\xC9\xCD\xBB", "none"}},
        });
}

TEST_F(TextLineTest, ReadTextLineGivesPiecesOfALineLongerThanTheBuffer) {
  // A capacity of 4 holds three bytes and the NUL. The piece is given as soon as the third byte is
  // stored, before the reader knows what follows: "ABC\r\nD" therefore gives the piece, and the
  // next call meets the CR at once and gives an empty line. With "ABC" alone the next call meets
  // the end of the file, so "none" follows the piece.
  Check(ReadTextLine,
        {
            {"a long line comes in pieces, nothing dropped", "ABCDEFG\r\nH", 4,
             {"piece:ABC", "piece:DEF", "line:G", "line:H", "none"}},
            {"a line that exactly fills the buffer ends with an empty line", "ABC\r\nD", 4,
             {"piece:ABC", "line:", "line:D", "none"}},
            {"a piece at the end of the file", "ABC", 4, {"piece:ABC", "none"}},
            {"NUL bytes take no room", std::string("A\0\0B\r\n", 6), 3,
             {"piece:AB", "line:", "none"}},
            {"a buffer of two holds one byte a time", "AB\r\n", 2,
             {"piece:A", "piece:B", "line:", "none"}},
        });
}

TEST_F(TextLineTest, ReadTextLineCutDropsWhatDoesNotFit) {
  // The 1000 bytes outrun the 64-byte scratch buffer as well: 3 are kept, and the other 997 go as
  // 15 pieces of 63 and a last line of 52, so the skipping loop has to run many times.
  Check(ReadTextLineCut,
        {
            {"a long line is cut, the next line follows", "ABCDEFG\r\nHI\r\n", 4,
             {"line:ABC", "line:HI", "none"}},
            {"a line that exactly fills the buffer is one line", "ABC\r\nD", 4,
             {"line:ABC", "line:D", "none"}},
            {"a long last line without a line end", "ABCDEFG", 4, {"line:ABC", "none"}},
            {"a very long line", std::string(1000, 'x') + "\r\nok\r\n", 4,
             {"line:xxx", "line:ok", "none"}},
            {"short lines are as ReadTextLine gives them", "AB\r\n\r\nA\nB\rXCD", 256,
             {"line:AB", "line:", "line:A", "line:B", "line:CD", "none"}},
            {"an empty file gives nothing at once", "", 4, {"none"}},
        });
}

TEST_F(TextLineTest, AReadErrorCountsAsTheEndOfTheFile) {
  // A, B and C arrive and the fourth read fails inside the line. The second call fails on its
  // first read, before any byte of a line, hence "none".
  files.failReadsAfter = 3;
  EXPECT_EQ(ReadAll(ReadTextLine, "ABCDEF\r\nGH\r\n", 256, 2),
            (std::vector<std::string>{"last:ABC", "none"}));
}

TEST_F(TextLineTest, ALineCutShortByAReadErrorSaysSoEvenWhenLaterReadsWouldWork) {
  struct Row {
    const char* name;
    int failingRead;  // counted from 1
    std::string first;
  };
  const Row rows[] = {
      {"inside the line", 3, "last:AB"},
      {"the byte after its CR", 4, "last:ABC"},
      {"the first byte", 1, "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.Write("TEXT.TXT", "ABC\r\nDE\r\n");
    const FileHandle file = files.OpenRead((dir.Path() + "TEXT.TXT").c_str());
    // Cleared after the open, so that failingRead counts from the reader's own first read: with 3,
    // A and B have come and the read of C fails.
    files.operations.clear();
    files.failOperation = row.failingRead;
    char buffer[16];
    // Called once only: the result has to tell of the error by itself, as a further call could
    // read on in the middle of the line.
    const TextLine got = ReadTextLine(files, file, buffer, sizeof buffer);
    EXPECT_EQ(Describe(got, buffer), row.first);
    files.failOperation = 0;
    files.Close(file);
  }
}

TEST_F(TextLineTest, EachLineLeavesTheFileAtTheStartOfTheNext) {
  dir.Write("TEXT.TXT", "AB\r\nCD\r\n");
  FileHandle file = files.OpenRead((dir.Path() + "TEXT.TXT").c_str());
  char buffer[16];
  ASSERT_EQ(ReadTextLine(files, file, buffer, sizeof buffer), TextLine::kLine);
  // The rest of the file is read by other means: nothing past the line end went.
  uint8_t rest[8];
  // Room for 8 bytes is offered though 4 are left, so a count of exactly 4 shows that the reader
  // took A, B, CR and LF, neither leaving the LF behind nor reading ahead.
  EXPECT_EQ(files.Read(file, rest, sizeof rest), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 4), "CD\r\n");
  files.Close(file);
}

TEST_F(TextLineTest, ABufferTooSmallForOneByteReadsNothing) {
  dir.Write("TEXT.TXT", "AB\r\n");
  FileHandle file = files.OpenRead((dir.Path() + "TEXT.TXT").c_str());
  char one[2] = {'#', '#'};
  EXPECT_EQ(ReadTextLine(files, file, one, 1), TextLine::kNone);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(one[1], '#');
  char none = '#';
  // With a capacity of 0 not even the NUL may be written, unlike the capacity of 1 above.
  EXPECT_EQ(ReadTextLineCut(files, file, &none, 0), TextLine::kNone);
  EXPECT_EQ(none, '#');
  // kNone also stands for the end of the file, so the results alone could not show that no byte
  // was taken.
  EXPECT_EQ(files.read, 0);
  files.Close(file);
}

}  // namespace
}  // namespace korvane
