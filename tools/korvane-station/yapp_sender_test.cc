// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_sender.h"

#include <gtest/gtest.h>

#include "tools/korvane-station/wire_notation.h"

namespace korvane::station {
namespace {

// Plays the server's side of an upload.
class SenderTranscript {
 public:
  // file_ is declared ahead of sender_ and so is already filled when its size is passed on. The
  // two callbacks read and move at_ in this object.
  explicit SenderTranscript(std::string file, std::string name = "UP.BIN", SenderWishes wishes = {})
      : file_(std::move(file)),
        sender_(
            std::move(name), file_.size(), [this](size_t max) { return Read(max); }, wishes,
            [this](uint64_t offset) { return Seek(offset); }) {}

  // Gives the sender's answers in hex; outcome_ keeps the result of the last packet. The parser
  // need not expect checksums, as the server sends no data packets in an upload.
  std::string Server(std::string_view bytes) {
    std::string reply;
    for (char c : bytes) {
      if (std::optional<Packet> p = parser_.Feed(static_cast<uint8_t>(c))) outcome_ = sender_.OnPacket(*p, reply);
    }
    return Hex(reply);
  }

  /// Everything the sender sends in its data phase, up to its end of file.
  std::string DataPhase() {
    // The loop ends on its own: SendNext leaves the data phase at the end of the file, and a
    // cancel after a read error makes WantsToSend false too.
    std::string out;
    while (sender_.WantsToSend()) sender_.SendNext(out);
    return Hex(out);
  }

  std::optional<std::string> Read(size_t max) {
    if (failRead_) return std::nullopt;
    // With at_ at the end of the file substr gives an empty string, which the sender takes as the
    // end. An at_ beyond the end would throw.
    std::string chunk = file_.substr(at_, max);
    at_ += chunk.size();
    return chunk;
  }

  bool Seek(uint64_t offset) {
    if (failSeek_) return false;
    // Needs no range check, because the sender turns away an offset above the file's size before
    // it seeks.
    at_ = offset;
    return true;
  }

  std::string file_;
  size_t at_ = 0;
  bool failRead_ = false;
  bool failSeek_ = false;
  YappSender sender_;
  PacketParser parser_;
  Outcome outcome_ = Outcome::kGoing;
};

TEST(YappSender, SendsAFileThroughEveryStep) {
  struct Row {
    size_t size;
    // The data packets expected, without the end of file that the check below adds.
    std::string data;
  };
  auto bytes = [](size_t n) { return std::string(n, 'z'); };
  // The sizes stand around the limits of the length byte: 255 is sent as FF, 256 as 00, and 257
  // needs a second packet for its last byte.
  const Row rows[] = {
      {0, ""},
      {1, Wire("STX 01") + bytes(1)},
      {255, Wire("STX FF") + bytes(255)},
      {256, Wire("STX 00") + bytes(256)},
      {257, Wire("STX 00") + bytes(256) + Wire("STX 01") + bytes(1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    SenderTranscript t(bytes(row.size));
    EXPECT_EQ(Hex(t.sender_.Start()), Hex(Wire("ENQ 01")));
    EXPECT_EQ(t.Server(Wire("ACK 01")), Hex(EncodeHeader("UP.BIN", row.size)));
    // The header is out but not yet accepted, so no data may go before ACK 02.
    EXPECT_FALSE(t.sender_.WantsToSend());
    EXPECT_EQ(t.Server(Wire("ACK 02")), "");
    EXPECT_EQ(t.DataPhase(), Hex(row.data + Wire("ETX 01")));
    EXPECT_EQ(t.Server(Wire("ACK 03")), Hex(Wire("EOT 01")));
    EXPECT_EQ(t.Server(Wire("ACK 04")), "");
    EXPECT_EQ(t.outcome_, Outcome::kDone);
    EXPECT_EQ(t.sender_.sent(), row.size);
  }
}

TEST(YappSender, AnAcceptWithoutReadySkipsTheHeader) {
  SenderTranscript t("ab");
  t.sender_.Start();
  // ACK 02 in place of ACK 01 moves the sender directly to the data, and no header is sent at all.
  EXPECT_EQ(t.Server(Wire("ACK 02")), "");
  EXPECT_EQ(t.DataPhase(), Hex(Wire("STX 02 'ab' ETX 01")));
}

TEST(YappSender, ARefusalForLackOfSpaceEndsTheTransferWithItsReason) {
  SenderTranscript t("ab");
  t.sender_.Start();
  t.Server(Wire("ACK 01"));
  // This NAK is no resume answer, so it goes to ending_ as a plain refusal. Its text has 17
  // letters, 11 in hex.
  EXPECT_EQ(t.Server(Wire("NAK 11 'Out Of Disc Space'")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.sender_.error(), "the server refused the file: Out Of Disc Space");
}

TEST(YappSender, ACancelFromTheServerIsAcknowledged) {
  SenderTranscript t(std::string(600, 'q'));
  t.sender_.Start();
  t.Server(Wire("ACK 01 ACK 02"));
  std::string out;
  // 600 bytes need three packets, 256 + 256 + 88. Only the first is out, so the cancel falls in
  // the middle of the data.
  t.sender_.SendNext(out);
  EXPECT_EQ(t.Server(Wire("CAN 00")), Hex(Wire("ACK 05")));
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_FALSE(t.sender_.WantsToSend());
  EXPECT_EQ(t.sender_.error(), "the server cancelled the transfer");
}

TEST(YappSender, AnAnswerOutOfTurnIsCancelled) {
  SenderTranscript t("ab");
  t.sender_.Start();
  // ACK 03 belongs after the end of file; here the sender still waits for the answer to its
  // Send-Init.
  EXPECT_EQ(t.Server(Wire("ACK 03")), Hex(Wire("CAN 00")));
  EXPECT_EQ(t.Server(Wire("ACK 05")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.sender_.error(), "unexpected ACK 03 from the server");
}

TEST(YappSender, AnythingButTheFinalAckAfterTheEndOfTransferFails) {
  SenderTranscript t("");
  t.sender_.Start();
  t.Server(Wire("ACK 01 ACK 02"));
  t.DataPhase();
  t.Server(Wire("ACK 03"));
  // The wrong packet gets no cancel in this last state; the transfer just fails.
  EXPECT_EQ(t.Server(Wire("ACK 01")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
}

TEST(YappSender, AReadErrorCancelsTheTransfer) {
  SenderTranscript t("abc");
  t.sender_.Start();
  t.Server(Wire("ACK 01 ACK 02"));
  t.failRead_ = true;
  // The cancel stands where the first data packet would, and no ETX follows, so the server cannot
  // take the file for complete.
  EXPECT_EQ(t.DataPhase(), Hex(Wire("CAN 00")));
  EXPECT_EQ(t.Server(Wire("ACK 05")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.sender_.error(), "cannot read the local file");
}

TEST(YappSender, OurOwnCancelWaitsForItsAcknowledgement) {
  SenderTranscript t(std::string(600, 'q'));
  t.sender_.Start();
  t.Server(Wire("ACK 01 ACK 02"));
  EXPECT_EQ(Hex(t.sender_.Cancel("stopped")), Hex(Wire("CAN 00")));
  EXPECT_FALSE(t.sender_.WantsToSend());
  // A text packet does not count as the acknowledgement: the wait goes on until ACK 05.
  EXPECT_EQ(t.Server(Wire("DLE 00")), "");
  EXPECT_EQ(t.outcome_, Outcome::kGoing);
  EXPECT_EQ(t.Server(Wire("ACK 05")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.sender_.error(), "stopped");
}

// Sends a date, which allows ACK ACK, and follows resume answers. The date shows up in the header
// as the hex text 5A2F645C.
const SenderWishes kExtended{0x5A2F645C, true};

TEST(YappSender, TheServersAnswerToADatedHeaderChoosesChecksumsAndWhereToStart) {
  struct Row {
    const char* name;
    const char* answer;
    const char* data;
    std::optional<uint64_t> resumedAt;
  };
  // The checksums are low bytes of sums: the bytes of 'abcde' add up to 1EF, giving EF, and those
  // of 'de' to C9. A resume at 0 sends the whole file, yet resumedAt is 0 and not empty.
  const Row rows[] = {
      {"plain", "ACK 02", "STX 05 'abcde'", std::nullopt},
      {"checksums", "ACK ACK", "STX 05 'abcde' EF", std::nullopt},
      {"resume at 0", "NAK 04 52 00 '0' 00", "STX 05 'abcde'", 0},
      {"resume in the middle", "NAK 04 52 00 '3' 00", "STX 02 'de'", 3},
      {"resume in the middle with checksums", "NAK 06 52 00 '3' 00 43 00", "STX 02 'de' C9", 3},
      {"resume at the size", "NAK 06 52 00 '5' 00 43 00", "", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SenderTranscript t("abcde", "UP.BIN", kExtended);
    t.sender_.Start();
    EXPECT_EQ(t.Server(Wire("ACK 01")), Hex(Wire("SOH 1B 'UP.BIN' 00 '         5' 00 '5A2F645C' 00")));
    EXPECT_EQ(t.Server(Wire(row.answer)), "");
    EXPECT_EQ(t.DataPhase(), Hex(Wire(row.data) + Wire("ETX 01")));
    EXPECT_EQ(t.Server(Wire("ACK 03")), Hex(Wire("EOT 01")));
    EXPECT_EQ(t.Server(Wire("ACK 04")), "");
    EXPECT_EQ(t.outcome_, Outcome::kDone) << t.sender_.error();
    EXPECT_EQ(t.sender_.resumedAt(), row.resumedAt);
    // The same in every row, as the count starts at the offset: 0 + 5, 3 + 2 or 5 + 0.
    EXPECT_EQ(t.sender_.sent(), 5u);
  }
}

TEST(YappSender, ABadResumeAnswerIsCancelledWithAReason) {
  struct Row {
    const char* name;
    const char* answer;
    const char* cancel;
    const char* error;
  };
  // 6 is the first offset refused for a file of 5 bytes. Each cancel carries a short text for the
  // server, while the local error says more.
  const Row rows[] = {
      {"malformed", "NAK 05 52 00 'x3' 00", "CAN 11 'Bad resume answer'", "a malformed resume answer from the server"},
      {"beyond the size", "NAK 04 52 00 '6' 00", "CAN 21 'Resume beyond the end of the file'",
       "the server asked to resume at byte 6 of a file of 5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SenderTranscript t("abcde", "UP.BIN", kExtended);
    t.sender_.Start();
    t.Server(Wire("ACK 01"));
    EXPECT_EQ(t.Server(Wire(row.answer)), Hex(Wire(row.cancel)));
    // The sender never reached the data phase, so nothing is sent while the cancel waits for ACK
    // 05.
    EXPECT_FALSE(t.sender_.WantsToSend());
    EXPECT_EQ(t.Server(Wire("ACK 05")), "");
    EXPECT_EQ(t.outcome_, Outcome::kFailed);
    EXPECT_EQ(t.sender_.error(), row.error);
  }
}

TEST(YappSender, AFileThatCannotBeSeekToTheResumeOffsetIsCancelled) {
  SenderTranscript t("abcde", "UP.BIN", kExtended);
  t.sender_.Start();
  t.Server(Wire("ACK 01"));
  t.failSeek_ = true;
  // Offset 3 lies inside the file, so the failed seek alone causes the cancel. Its error can be
  // read before the acknowledgement comes.
  EXPECT_EQ(t.Server(Wire("NAK 04 52 00 '3' 00")), Hex(Wire("CAN 00")));
  EXPECT_EQ(t.sender_.error(), "cannot read the local file");
}

TEST(YappSender, WithoutTheExtensionsAResumeAnswerIsARefusalAndAckAckOutOfTurn) {
  {
    SenderTranscript t("abcde");
    t.sender_.Start();
    EXPECT_EQ(t.Server(Wire("ACK 01")), Hex(EncodeHeader("UP.BIN", 5)));
    // No answer goes out and the failure is immediate, unlike the cancel a malformed answer gets
    // when resumes are followed.
    EXPECT_EQ(t.Server(Wire("NAK 04 52 00 '3' 00")), "");
    EXPECT_EQ(t.outcome_, Outcome::kFailed);
    EXPECT_TRUE(t.sender_.resumeOffered());
    EXPECT_EQ(t.sender_.error(), "the server holds 3 bytes of this file from a broken upload and asks to go on "
                                 "from there; --resume or --yapp-c takes that up");
  }
  {
    SenderTranscript t("abcde", "UP.BIN", SenderWishes{std::nullopt, true});  // undated, resume followed
    t.sender_.Start();
    t.Server(Wire("ACK 01"));
    // Following resumes is not enough for ACK ACK: checksums are offered by the date in the
    // header, and this one has none.
    EXPECT_EQ(t.Server(Wire("ACK ACK")), Hex(Wire("CAN 00")));
    EXPECT_EQ(t.Server(Wire("ACK 05")), "");
    EXPECT_EQ(t.sender_.error(), "unexpected ACK 06 from the server");
  }
}

}  // namespace
}  // namespace korvane::station
