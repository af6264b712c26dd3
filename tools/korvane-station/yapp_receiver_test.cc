// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_receiver.h"

#include <gtest/gtest.h>

#include "tools/korvane-station/wire_notation.h"

namespace korvane::station {
namespace {

// Plays the server's side of a download: packets in, the station's answers out.
// held: the bytes the local file already holds, for a resume.
class ReceiverTranscript {
 public:
  // By default 0 bytes are held, which gives a fresh download; std::nullopt makes the Open
  // callback report that the data cannot be stored.
  explicit ReceiverTranscript(ReceiverWishes wishes = {}, std::optional<uint64_t> held = 0)
      : receiver_([this](std::string_view d) { return Store(d); }, wishes,
                  [this, held](const HeaderInfo&, bool resumable) {
                    resumable_ = resumable;
                    return held;
                  }) {}

  /// Feeds the server's bytes; gives the station's answer to them in hex.
  std::string Server(std::string_view bytes) {
    std::string reply;
    for (char c : bytes) {
      if (std::optional<Packet> p = parser_.Feed(static_cast<uint8_t>(c))) {
        // The answers to all packets in bytes gather in reply, while outcome_ keeps only the
        // result of the last packet.
        outcome_ = receiver_.OnPacket(*p, reply);
        // Told after every packet, because the answer to a header may turn checksums on and the
        // next byte fed may already belong to a data packet that carries one.
        parser_.ExpectChecksums(receiver_.checksums());
      }
    }
    return Hex(reply);
  }

  // With failWrites_ set nothing is kept and the receiver gets false, which it must turn into a
  // cancel.
  bool Store(std::string_view data) {
    if (failWrites_) return false;
    stored_ += data;
    return true;
  }

  YappReceiver receiver_;
  PacketParser parser_;
  Outcome outcome_ = Outcome::kGoing;
  std::string stored_;
  bool failWrites_ = false;
  std::optional<bool> resumable_;  // as the receiver asked where the data goes
};

// The length byte 1D is 29: 8 for the name, 10 for the size, 8 for the date and a zero after each
// of the three.
const std::string kDatedHeader = "SOH 1D 'DATA.BIN' 00 '         5' 00 '5A2F645C' 00";
// Without the date and its zero the length is 20, or 14 in hex.
const std::string kUndatedHeader = "SOH 14 'DATA.BIN' 00 '         5' 00";

TEST(YappReceiver, ReceivesAFileAnsweringEveryStep) {
  ReceiverTranscript t;
  EXPECT_EQ(t.Server(Wire("ENQ 01")), Hex(Wire("ACK 01")));
  EXPECT_EQ(t.Server(Wire("SOH 14 'DATA.BIN' 00 '       257' 00")), Hex(Wire("ACK 02")));
  // A length byte of 00 stands for 256 data bytes, so this packet and the next make up the
  // announced 257. Data packets get no answer of their own.
  EXPECT_EQ(t.Server(Wire("STX 00") + std::string(256, 'a')), "");
  EXPECT_EQ(t.Server(Wire("STX 01 'b'")), "");
  EXPECT_EQ(t.Server(Wire("ETX 01")), Hex(Wire("ACK 03")));
  // ACK 03 confirms the file only; the transfer stays open until the server's EOT is answered.
  EXPECT_EQ(t.outcome_, Outcome::kGoing);
  EXPECT_EQ(t.Server(Wire("EOT 01")), Hex(Wire("ACK 04")));
  EXPECT_EQ(t.outcome_, Outcome::kDone);
  EXPECT_EQ(t.stored_, std::string(256, 'a') + "b");
  EXPECT_EQ(t.receiver_.header().name, "DATA.BIN");
  EXPECT_EQ(t.receiver_.received(), 257u);
}

TEST(YappReceiver, AnEmptyFileGoesStraightFromHeaderToEndOfFile) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01"));
  t.Server(Wire("SOH 11 'E.BIN' 00 '         0' 00"));
  // No data packet comes, so received_ is still 0 and equals the announced size. Both packets go
  // in with one call, and their answers come back joined.
  EXPECT_EQ(t.Server(Wire("ETX 01 EOT 01")), Hex(Wire("ACK 03 ACK 04")));
  EXPECT_EQ(t.outcome_, Outcome::kDone);
  EXPECT_EQ(t.stored_, "");
}

TEST(YappReceiver, TextPacketsAndARepeatedSendInitChangeNothing) {
  ReceiverTranscript t;
  EXPECT_EQ(t.Server(Wire("DLE 02 'hi' ENQ 01")), Hex(Wire("ACK 01")));
  // The second Send-Init reaches the receiver while it waits for the header, where it is skipped
  // without another ACK 01.
  EXPECT_EQ(t.Server(Wire("ENQ 01 DLE 00")), "");
  EXPECT_EQ(t.Server(Wire("SOH 04 'A' 00 '1' 00")), Hex(Wire("ACK 02")));
  EXPECT_EQ(t.outcome_, Outcome::kGoing);
}

TEST(YappReceiver, ACancelFromTheServerIsAcknowledged) {
  // The cancel is tried before the Send-Init, before the header and in the middle of the data,
  // since ending_ has to catch it in any state.
  for (const char* before : {"", "ENQ 01", "ENQ 01 SOH 04 'A' 00 '9' 00 STX 01 'x'"}) {
    SCOPED_TRACE(before);
    ReceiverTranscript t;
    t.Server(Wire(before));
    EXPECT_EQ(t.Server(Wire("CAN 00")), Hex(Wire("ACK 05")));
    EXPECT_EQ(t.outcome_, Outcome::kFailed);
    EXPECT_EQ(t.receiver_.error(), "the server cancelled the transfer");
  }
}

TEST(YappReceiver, ARefusalIsReportedWithItsReason) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01"));
  // A refusal ends the transfer at once and gets no answer; its text is added to the error after a
  // colon.
  EXPECT_EQ(t.Server(Wire("NAK 04 'Busy'")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "the server refused the transfer: Busy");
}

TEST(YappReceiver, AnUnexpectedPacketIsCancelledAndTheCancelAcknowledged) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01"));
  // Data before a header is out of turn. The outcome stays kGoing after our cancel, because the
  // failure is final only when ACK 05 arrives.
  EXPECT_EQ(t.Server(Wire("STX 01 'x'")), Hex(Wire("CAN 00")));
  EXPECT_EQ(t.outcome_, Outcome::kGoing);
  EXPECT_TRUE(t.receiver_.cancelling());
  EXPECT_EQ(t.Server(Wire("STX 01 'y'")), "");  // still in flight
  EXPECT_EQ(t.Server(Wire("ACK 05")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "unexpected STX from the server");
}

TEST(YappReceiver, ACancelCrossingOursIsAcknowledged) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01 SOH 04 'A' 00 '9' 00"));
  std::string cancel = t.receiver_.Cancel("stopped");
  EXPECT_EQ(Hex(cancel), Hex(Wire("CAN 00")));
  // The server's own cancel is acknowledged and also ends the wait for ACK 05. The error keeps our
  // reason, not the server's cancel.
  EXPECT_EQ(t.Server(Wire("CAN 00")), Hex(Wire("ACK 05")));
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "stopped");
}

TEST(YappReceiver, ASizeOtherThanAnnouncedFailsOnceTheTransferIsClosed) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01 SOH 04 'A' 00 '3' 00 STX 02 'ab'"));
  // Two bytes against an announced three do not disturb the close: both acknowledgements still go
  // out, and the failure comes with the last one.
  EXPECT_EQ(t.Server(Wire("ETX 01 EOT 01")), Hex(Wire("ACK 03 ACK 04")));
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "received 2 bytes, the header announced 3");
}

TEST(YappReceiver, AFailedWriteCancelsTheTransfer) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01 SOH 04 'A' 00 '3' 00"));
  t.failWrites_ = true;
  // A storage failure is cancelled without a text, hence the length 00; the reason is kept for the
  // local error only.
  EXPECT_EQ(t.Server(Wire("STX 01 'a'")), Hex(Wire("CAN 00")));
  EXPECT_EQ(t.Server(Wire("ACK 05")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "cannot store the received data");
}

TEST(YappReceiver, AnEndOfTransferWithoutAFileFails) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01"));
  // The EOT comes where a header was due. It is still acknowledged, but with no file received the
  // transfer counts as failed.
  EXPECT_EQ(t.Server(Wire("EOT 01")), Hex(Wire("ACK 04")));
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_FALSE(t.receiver_.gotHeader());
}

TEST(YappReceiver, TheAnswerToAHeaderChoosesPlainDataChecksumsOrAResume) {
  struct Row {
    const char* name;
    ReceiverWishes wishes;
    uint64_t held;
    // A reference and not a copy, because the loop below tells the dated rows by comparing
    // addresses with kDatedHeader.
    const std::string& header;
    const char* answer;
    bool resumable;
  };
  // The flags stand in the order checksums, resume.
  const ReceiverWishes plain, checksums{true, false}, resume{false, true}, both{true, true};
  const Row rows[] = {
      {"plain to a dated header", plain, 0, kDatedHeader, "ACK 02", false},
      {"checksums to an undated header", checksums, 0, kUndatedHeader, "ACK 02", false},
      {"checksums to a dated header", checksums, 0, kDatedHeader, "ACK ACK", false},
      {"resume with nothing held", resume, 0, kDatedHeader, "ACK 02", true},
      {"resume with checksums and nothing held", both, 0, kDatedHeader, "ACK ACK", true},
      {"resume", resume, 100, kDatedHeader, "NAK 06 52 00 '100' 00", true},
      {"resume with checksums", both, 100, kDatedHeader, "NAK 08 52 00 '100' 00 43 00", true},
      {"resume to an undated header", both, 100, kUndatedHeader, "ACK 02", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReceiverTranscript t(row.wishes, row.held);
    t.Server(Wire("ENQ 01"));
    EXPECT_EQ(t.Server(Wire(row.header)), Hex(Wire(row.answer)));
    // True even with nothing held: it tells what was wished and what the header allows, and is
    // passed on before the held length is known.
    EXPECT_EQ(t.resumable_, row.resumable);
    EXPECT_EQ(t.receiver_.header().date.has_value(), &row.header == &kDatedHeader);
    EXPECT_EQ(t.outcome_, Outcome::kGoing);
  }
}

TEST(YappReceiver, UnderYappCEveryPacketsChecksumIsVerified) {
  ReceiverTranscript t({true, false});
  t.Server(Wire("ENQ 01") + Wire(kDatedHeader));
  // The checksum is the low byte of the sum of the data: 61 + 62 is C3, and 63 + 64 + 65 is 12C,
  // which leaves 2C.
  EXPECT_EQ(t.Server(Wire("STX 02 'ab' C3 STX 03 'cde' 2C")), "");
  EXPECT_EQ(t.Server(Wire("ETX 01 EOT 01")), Hex(Wire("ACK 03 ACK 04")));
  EXPECT_EQ(t.outcome_, Outcome::kDone);
  EXPECT_EQ(t.stored_, "abcde");
}

TEST(YappReceiver, ABadChecksumCancelsWithAReasonAndKeepsOnlyTheGoodData) {
  ReceiverTranscript t({true, false});
  t.Server(Wire("ENQ 01") + Wire(kDatedHeader));
  // The second checksum is one too high, 2D for 2C. The cancel carries its reason as text, 14
  // letters and so the length 0E.
  EXPECT_EQ(t.Server(Wire("STX 02 'ab' C3 STX 03 'cde' 2D")), Hex(Wire("CAN 0E 'Checksum error'")));
  // The end of file gets no ACK 03 here, as the receiver is waiting for the answer to its cancel.
  EXPECT_EQ(t.Server(Wire("ETX 01")), "");  // in flight before the server saw the cancel
  EXPECT_EQ(t.Server(Wire("ACK 05")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "bad checksum in the data packet after byte 2");
  // The first packet was stored before the second one failed, which is also why the error speaks
  // of byte 2.
  EXPECT_EQ(t.stored_, "ab");
}

TEST(YappReceiver, AResumedDownloadTakesTheRestAfterWhatIsHeld) {
  struct Row {
    const char* name;
    ReceiverWishes wishes;
    uint64_t held;
    const char* rest;
  };
  const Row rows[] = {
      {"in the middle", {false, true}, 3, "STX 02 'de'"},
      {"in the middle with checksums", {true, true}, 3, "STX 02 'de' C9"},
      {"at the size", {true, true}, 5, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReceiverTranscript t(row.wishes, row.held);
    t.Server(Wire("ENQ 01") + Wire(kDatedHeader));
    // The empty rest of the last row feeds nothing: all 5 bytes are held, and the end of file
    // follows the header directly.
    EXPECT_EQ(t.Server(Wire(row.rest)), "");
    EXPECT_EQ(t.Server(Wire("ETX 01 EOT 01")), Hex(Wire("ACK 03 ACK 04")));
    EXPECT_EQ(t.outcome_, Outcome::kDone) << t.receiver_.error();
    // The sink sees only what came in this transfer, 'de' for 3 held, whereas received() below
    // adds the held bytes and gives 5 in every row.
    EXPECT_EQ(t.stored_, std::string("abcde").substr(row.held));
    EXPECT_EQ(t.receiver_.received(), 5u);
    EXPECT_EQ(t.receiver_.resumedAt(), row.held);
  }
}

TEST(YappReceiver, AResumeTheServerCancelsFailsWithItsReason) {
  // 9 bytes are held of a file announced with 5. The receiver asks to resume there without
  // comparing the two, and it is the server that cancels.
  ReceiverTranscript t({true, true}, 9);
  t.Server(Wire("ENQ 01") + Wire(kDatedHeader));
  EXPECT_EQ(t.Server(Wire("CAN 0C 'Bad position'")), Hex(Wire("ACK 05")));
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "the server cancelled the transfer: Bad position");
  EXPECT_EQ(t.stored_, "");
}

TEST(YappReceiver, NowhereToStoreTheDataCancelsAtTheHeader) {
  ReceiverTranscript t({true, true}, std::nullopt);
  t.Server(Wire("ENQ 01"));
  // The cancel takes the place of the header's answer, so the server is never told to start
  // sending data.
  EXPECT_EQ(t.Server(Wire(kDatedHeader)), Hex(Wire("CAN 00")));
  EXPECT_EQ(t.Server(Wire("ACK 05")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "cannot store the received data");
}

}  // namespace
}  // namespace korvane::station
