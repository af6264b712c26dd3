// SPDX-License-Identifier: GPL-2.0-or-later
// node.cfg's upload bounds on the real server over TCP: max-upload refuses
// a header that announces too much and cancels data that run past it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// Speaks the upload protocol by hand over a socket, so that a test chooses both what a header
// claims and what the data packets really hold, and compares the server's answers byte for byte.
// OfferUpload brings one login as far as the server's verdict on a header. The size tests go on
// from there with data or with a close, while the quota test first spends part of a quota through
// korvane-station and restarts the server. The upload directory and the server's stdout then show
// what was kept and what was counted.
constexpr int kWaitMs = 20000;

// A station speaking YAPP by hand: U, Send-Init and a header announcing
// size; gives what the server answered the header with, up to its ACK 02
// or, refused, up to the next prompt.
std::string OfferUpload(StationSocket& station, const std::string& name, const std::string& size,
                        bool refused = false) {
  station.Send("U U " + name + "\r");
  // A step that does not arrive ends the call with a short text naming it. No test expects that
  // text, so the caller's comparison fails and shows where the exchange stopped.
  if (!station.ReadUntil("Ready to receive file\r", kWaitMs).ends_with("Ready to receive file\r")) return "no ready";
  station.Send("\x05\x01");
  if (!station.ReadUntil("\x06\x01", kWaitMs).ends_with("\x06\x01")) return "no ACK 01";
  // Each field ends in a NUL, added with a count because a "\0" literal would append nothing.
  // BIG.BIN with 1025 gives 7 + 1 + 4 + 1 = 13 bytes.
  const std::string payload = name + std::string(1, '\0') + size + std::string(1, '\0');
  // The length is a single byte, so name and size may have at most 253 characters together beside
  // the two NULs.
  station.Send(std::string("\x01", 1) + static_cast<char>(payload.size()) + payload);
  // A refusal is read through to the prompt, which leaves the same login ready for another offer.
  return station.ReadUntil(refused ? PromptFrame() : "\x06\x02", kWaitMs);
}

// Runs its tests once for each yapp setting, as the bound has to hold with and without the
// extensions.
class MaxUpload : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    server_.extraNodeLines = {"max-upload = 1K", "final-pause = 0", std::string("yapp = ") + GetParam()};
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  E2eServer server_;
};

TEST_P(MaxUpload, AHeaderAnnouncingMoreIsRefusedWithFileTooLargeAndNothingIsKept) {
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  // 0x0e is the length of the reason, 14 characters, and the text after it is ordinary session
  // output.
  EXPECT_EQ(Escaped(OfferUpload(station, "BIG.BIN", "1025", true)),
            Escaped(std::string("\x15\x0e") + "File too large" + "\r\rTransfer aborted\r" + PromptFrame()))
      << "refused as the area's room refuses";
  EXPECT_EQ(Escaped(OfferUpload(station, "FITS.BIN", "1024")), Escaped("\x06\x02")) << "the bound itself is allowed";
  station.Close();
  // The server notices the close in its own time, so the directory is looked at only after the
  // disconnect is logged.
  EXPECT_TRUE(Eventually([&] { return server_.Stdout().find("G4ABC disconnected") != std::string::npos; }));
  EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), std::vector<std::string>{});
  EXPECT_NE(server_.Stdout().find("G4ABC U U BIG.BIN size=1025 moved=0"), std::string::npos) << server_.Stdout();
  EXPECT_NE(server_.Stdout().find("result=refused: File too large"), std::string::npos);
}

TEST_P(MaxUpload, DataRunningPastTheBoundUnderAHeaderThatLiesAreCancelledThereAndNothingIsKept) {
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  ASSERT_EQ(Escaped(OfferUpload(station, "LIE.BIN", "100")), Escaped("\x06\x02"));
  // The count of 2 keeps the NUL in the string. A length byte of 0 stands for 256 data bytes, so
  // these three packets carry 768.
  for (int i = 0; i < 3; ++i) station.Send(std::string("\x02\x00", 2) + std::string(256, 'x'));
  station.Send(std::string("\x02\x00", 2) + std::string(256, 'y'));  // 1024 bytes: still within
  station.Send(std::string("\x02\x01", 2) + "z");                     // the 1025th
  // The literal is split because a hex escape takes in every hex digit that follows, and the F of
  // File is one.
  EXPECT_EQ(Escaped(station.ReadUntil("File too large", kWaitMs)), Escaped("\x18\x0e" "File too large"));
  // Acknowledges the server's cancel; the abort text and the prompt are read after it.
  station.Send("\x06\x05");
  EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kWaitMs)), Escaped("\r\rTransfer aborted\r" + PromptFrame()));
  station.Send("B\r");
  EXPECT_TRUE(Eventually([&] { return server_.Stdout().find("G4ABC disconnected") != std::string::npos; }));
  EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), std::vector<std::string>{}) << "nothing kept for a resume";
  // The packet that crossed the bound is not counted: 4 * 256 = 1024, without the last byte.
  EXPECT_NE(server_.Stdout().find("G4ABC U U LIE.BIN size=100 moved=1024"), std::string::npos) << server_.Stdout();
}

INSTANTIATE_TEST_SUITE_P(Yapp, MaxUpload, ::testing::Values("plain", "extended"));

TEST(UploadQuota, ACallsignsQuotaHoldsAcrossARestartAndItsOtherSsidsAndIsRefusedAtTheHeader) {
  E2eServer server;
  server.WriteStandardFiles();
  const std::string state = server.root + "/state";
  ASSERT_EQ(::mkdir(state.c_str(), 0755), 0);
  server.extraNodeLines = {"upload-quota = 1K", "state-dir = " + state, "final-pause = 0"};
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  WriteFileBytes(server.root + "/ONE.BIN", std::string(600, 'a'));
  RunResult first = server.Station({server.address(), "G4ABC-1", "put:U:" + server.root + "/ONE.BIN", "bye"});
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(server.Stop(), 0);

  // The same object starts again on the same root and state directory, so the 600 bytes have to
  // come from what was saved there.
  ASSERT_TRUE(server.Start(error)) << error;
  std::string welcome;
  StationSocket station = server.Login("G4ABC-2", welcome);
  // 600 + 500 = 1100 is over 1024, though 500 alone would fit. 0x15 appears twice: first as the
  // refusal, then as the reason's length of 21.
  EXPECT_EQ(Escaped(OfferUpload(station, "TWO.BIN", "500", true)),
            Escaped(std::string("\x15\x15") + "Upload quota exceeded" + "\r\rTransfer aborted\r" + PromptFrame()))
      << "600 of 1024 bytes were placed before the restart";
  // 1024 - 600 = 424, so this offer reaches the quota exactly; the refused one before it used up
  // nothing.
  EXPECT_EQ(Escaped(OfferUpload(station, "TWO.BIN", "424")), Escaped("\x06\x02")) << "what is left still goes";
  station.Close();
  StationSocket other = server.LoginWhenFree("M0XYZ", welcome);
  EXPECT_EQ(Escaped(OfferUpload(other, "MINE.BIN", "1000")), Escaped("\x06\x02")) << "another callsign, its own quota";
  other.Close();
  EXPECT_NE(server.Stdout().find("G4ABC-2 U U TWO.BIN size=500 moved=0"), std::string::npos) << server.Stdout();
  EXPECT_NE(server.Stdout().find("result=refused: Upload quota exceeded"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(state + "/upload-quota.state").has_value());
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace korvane::e2e
