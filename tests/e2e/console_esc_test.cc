// SPDX-License-Identifier: GPL-2.0-or-later
// An ESC at the console that breaks off a transfer's wait is used up there:
// the station's next command line does not get it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "tests/e2e/e2e_server.h"
#include "tests/e2e/file_bytes.h"

namespace korvane::e2e {
namespace {

using namespace std::literals;

constexpr int kReplyMs = 10000;
const std::string kVersion = "\r\rKorvane YAPP File Server Ver 1.00\r";

struct EscCase {
  const char* name;
  std::string_view answer;   // what the station sends once the Send-Init has come
  std::string_view awaited;  // what the server has sent when the ESC is pressed
  bool inData;               // the ESC comes once data is flowing
  std::string_view afterEsc; // the station's ack of a cancel the ESC caused
};

// The station's B is no packet: the server cancels and awaits the ack, which
// the ESC ends. Without an answer at all the ESC breaks off the Send-Init's
// wait; during the data it stops the sending; in both the station then
// acknowledges the server's cancel.
const EscCase kCases[] = {
    {"EndsTheWaitForTheCancelsAck", "B", "\x18\x00"sv, false, ""},
    {"BreaksOffTheSendInit", "", "", false, "\x06\x05"},
    {"StopsTheData", "\x06\x01\x06\x02", "", true, "\x06\x05"},
};

class ConsoleEsc : public ::testing::TestWithParam<EscCase> {};

TEST_P(ConsoleEsc, IsTakenOnceAndTheNextCommandIsAnswered) {
  const EscCase& c = GetParam();
  E2eServer server;
  server.WriteStandardFiles();
  int keyboard = -1;
  std::string error;
  ASSERT_TRUE(server.StartWithKeyboardPipe(error, keyboard)) << error;
  // Large enough that the data still flows when the ESC comes.
  WriteFileBytes(server.filesDir + "DATA.BIN", std::string(c.inData ? 32 << 20 : 4096, 'x'));
  std::string welcome;
  StationSocket station = server.Login("G4ABC", welcome);
  ASSERT_TRUE(station.Send("D A DATA.BIN\r"));
  std::string got = station.ReadUntil("\x05\x01", kReplyMs);
  ASSERT_TRUE(got.ends_with("\x05\x01")) << Escaped(got);
  ASSERT_TRUE(station.Send(c.answer));
  if (!c.awaited.empty()) {
    got = station.ReadUntil(c.awaited, kReplyMs);
    ASSERT_TRUE(got.ends_with(c.awaited)) << Escaped(got);
  }
  if (c.inData) {
    ASSERT_FALSE(station.ReadChunk(4096, kReplyMs).empty()) << "no data came";
  }
  ASSERT_EQ(::write(keyboard, "\x1b", 1), 1);
  if (!c.afterEsc.empty()) {
    got = station.ReadUntil("\x18\x00"sv, kReplyMs);
    ASSERT_TRUE(got.ends_with("\x18\x00"sv)) << Escaped(got.substr(got.size() - std::min<size_t>(got.size(), 64)));
    ASSERT_TRUE(station.Send(c.afterEsc));
  }
  got = station.ReadUntil(PromptFrame(), kReplyMs);
  ASSERT_TRUE(got.ends_with(PromptFrame())) << "the transfer did not end: " << Escaped(got);

  ASSERT_TRUE(station.Send("V\r"));
  EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)), Escaped(kVersion + PromptFrame()));
  ::close(keyboard);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Stdout().find('\x1b'), std::string::npos) << "the ESC reached the screen";
}

INSTANTIATE_TEST_SUITE_P(Waits, ConsoleEsc, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::e2e
