#include "tools/korvane-station/yapp_receiver.h"

#include <gtest/gtest.h>

#include "tools/korvane-station/wire_notation.h"

namespace korvane::station {
namespace {

// Plays the server's side of a download: packets in, the station's answers out.
class ReceiverTranscript {
 public:
  ReceiverTranscript() : receiver_([this](std::string_view d) { return Store(d); }) {}

  /// Feeds the server's bytes; gives the station's answer to them in hex.
  std::string Server(std::string_view bytes) {
    std::string reply;
    for (char c : bytes) {
      if (std::optional<Packet> p = parser_.Feed(static_cast<uint8_t>(c))) {
        outcome_ = receiver_.OnPacket(*p, reply);
      }
    }
    return Hex(reply);
  }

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
};

TEST(YappReceiver, ReceivesAFileAnsweringEveryStep) {
  ReceiverTranscript t;
  EXPECT_EQ(t.Server(Wire("ENQ 01")), Hex(Wire("ACK 01")));
  EXPECT_EQ(t.Server(Wire("SOH 14 'DATA.BIN' 00 '       257' 00")), Hex(Wire("ACK 02")));
  EXPECT_EQ(t.Server(Wire("STX 00") + std::string(256, 'a')), "");
  EXPECT_EQ(t.Server(Wire("STX 01 'b'")), "");
  EXPECT_EQ(t.Server(Wire("ETX 01")), Hex(Wire("ACK 03")));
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
  EXPECT_EQ(t.Server(Wire("ETX 01 EOT 01")), Hex(Wire("ACK 03 ACK 04")));
  EXPECT_EQ(t.outcome_, Outcome::kDone);
  EXPECT_EQ(t.stored_, "");
}

TEST(YappReceiver, TextPacketsAndARepeatedSendInitChangeNothing) {
  ReceiverTranscript t;
  EXPECT_EQ(t.Server(Wire("DLE 02 'hi' ENQ 01")), Hex(Wire("ACK 01")));
  EXPECT_EQ(t.Server(Wire("ENQ 01 DLE 00")), "");
  EXPECT_EQ(t.Server(Wire("SOH 04 'A' 00 '1' 00")), Hex(Wire("ACK 02")));
  EXPECT_EQ(t.outcome_, Outcome::kGoing);
}

TEST(YappReceiver, ACancelFromTheServerIsAcknowledged) {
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
  EXPECT_EQ(t.Server(Wire("NAK 04 'Busy'")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "the server refused the transfer: Busy");
}

TEST(YappReceiver, AnUnexpectedPacketIsCancelledAndTheCancelAcknowledged) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01"));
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
  EXPECT_EQ(t.Server(Wire("CAN 00")), Hex(Wire("ACK 05")));
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "stopped");
}

TEST(YappReceiver, ASizeOtherThanAnnouncedFailsOnceTheTransferIsClosed) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01 SOH 04 'A' 00 '3' 00 STX 02 'ab'"));
  EXPECT_EQ(t.Server(Wire("ETX 01 EOT 01")), Hex(Wire("ACK 03 ACK 04")));
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "received 2 bytes, the header announced 3");
}

TEST(YappReceiver, AFailedWriteCancelsTheTransfer) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01 SOH 04 'A' 00 '3' 00"));
  t.failWrites_ = true;
  EXPECT_EQ(t.Server(Wire("STX 01 'a'")), Hex(Wire("CAN 00")));
  EXPECT_EQ(t.Server(Wire("ACK 05")), "");
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_EQ(t.receiver_.error(), "cannot store the received data");
}

TEST(YappReceiver, AnEndOfTransferWithoutAFileFails) {
  ReceiverTranscript t;
  t.Server(Wire("ENQ 01"));
  EXPECT_EQ(t.Server(Wire("EOT 01")), Hex(Wire("ACK 04")));
  EXPECT_EQ(t.outcome_, Outcome::kFailed);
  EXPECT_FALSE(t.receiver_.gotHeader());
}

}  // namespace
}  // namespace korvane::station
