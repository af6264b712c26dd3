// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/tcp/login_line.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

size_t Feed(LoginLine& login, const std::string& bytes) {
  return login.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(LoginLine, TheLineEndsAtCrOrLf) {
  struct Row {
    const char* name;
    std::string bytes;
    size_t used;
    bool endedWithCr;
  };
  // The used count includes the line end: 5 + 1 = 6, and 3 skipped bytes more make 9 in the last
  // row. After CR LF the count stops at the CR, and EndedWithCr tells the reader of the rest about
  // the LF.
  const Row rows[] = {
      {"CR", "G4ABC\rW\r", 6, true},
      {"LF", "G4ABC\nW\r", 6, false},
      {"CR LF: the LF is left for the link to drop", "G4ABC\r\nW", 6, true},
      {"empty lines before it are skipped", "\r\n\rG4ABC\r", 9, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoginLine login;
    EXPECT_EQ(Feed(login, row.bytes), row.used);
    ASSERT_EQ(login.state(), LoginLine::State::kDone);
    EXPECT_EQ(login.call().base, "G4ABC");
    EXPECT_EQ(login.EndedWithCr(), row.endedWithCr);
  }
}

TEST(LoginLine, ALineInPiecesIsCollected) {
  LoginLine login;
  EXPECT_EQ(Feed(login, "g4"), 2u);
  EXPECT_EQ(login.state(), LoginLine::State::kCollecting);
  EXPECT_EQ(Feed(login, "abc-3"), 5u);
  EXPECT_EQ(Feed(login, "\r"), 1u);
  ASSERT_EQ(login.state(), LoginLine::State::kDone);
  // The pieces join to g4abc-3; the parsed call has its base in capitals and the SSID as a number.
  EXPECT_EQ(login.call(), (StationCall{"G4ABC", 3}));
  EXPECT_EQ(Feed(login, "more"), 0u) << "nothing more is taken once the line is done";
}

TEST(LoginLine, ABadCallsignOrAnEndlessLineIsBad) {
  LoginLine bad;
  Feed(bad, "hello world\r");
  EXPECT_EQ(bad.state(), LoginLine::State::kBad);
  LoginLine endless;
  // No line end is sent here: 64 bytes are stored and the 65th alone turns the state bad.
  Feed(endless, std::string(LoginLine::kMaxLine + 1, 'A'));
  EXPECT_EQ(endless.state(), LoginLine::State::kBad);
}

}  // namespace
}  // namespace korvane
