// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_ending.h"

#include <gtest/gtest.h>

#include "tools/korvane-station/wire_notation.h"

namespace korvane::station {
namespace {

// The one packet a notation spells.
Packet One(std::string_view notation) {
  PacketParser parser;
  std::optional<Packet> packet;
  // Each Feed overwrites the result, so a packet is left only if the last byte of the notation
  // completes it.
  for (char c : Wire(notation)) packet = parser.Feed(static_cast<uint8_t>(c));
  EXPECT_TRUE(packet.has_value()) << notation;
  return packet.value_or(Packet{});
}

TEST(YappEnding, LeavesThePacketsOfTheTransferItselfToTheSide) {
  // One packet for each lead byte that OnPacket does not settle while running. The SOH length 04
  // counts 'A', NUL, '1' and NUL.
  for (const char* notation : {"ENQ 01", "ACK 02", "SOH 04 'A' 00 '1' 00", "STX 01 'x'", "ETX 01", "EOT 01"}) {
    SCOPED_TRACE(notation);
    YappEnding ending("refused");
    std::string reply;
    EXPECT_FALSE(ending.OnPacket(One(notation), reply).has_value());
    // An empty reply matters as much as the empty result: the side must be free to write its own
    // answer.
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(ending.running());
  }
}

TEST(YappEnding, ARefusalFailsWithTheTextOfItsSideAndTheReason) {
  struct Row {
    const char* notation;
    const char* error;
  };
  // The colon belongs to the reason, so "NAK 00", which has no payload, leaves the refusal text
  // bare.
  for (const Row& row : {Row{"NAK 04 'Busy'", "the server refused the file: Busy"},
                         Row{"NAK 00", "the server refused the file"}}) {
    SCOPED_TRACE(row.notation);
    YappEnding ending("the server refused the file");
    std::string reply;
    EXPECT_EQ(ending.OnPacket(One(row.notation), reply), Outcome::kFailed);
    // A NAK ends the transfer without an acknowledgement.
    EXPECT_EQ(reply, "");
    EXPECT_EQ(ending.error(), row.error);
    EXPECT_FALSE(ending.running());
  }
}

TEST(YappEnding, OnceOverEveryPacketFailsUnanswered) {
  YappEnding finished("refused");
  YappEnding failed("refused");
  EXPECT_EQ(finished.Finish(), Outcome::kDone);
  EXPECT_EQ(failed.Fail("broken"), Outcome::kFailed);
  for (YappEnding* ending : {&finished, &failed}) {
    // CAN and ACK 05 are in the list because both have a meaning in earlier phases; once over,
    // even a CAN is not acknowledged.
    for (const char* notation : {"ENQ 01", "CAN 00", "ACK 05", "DLE 00"}) {
      SCOPED_TRACE(notation);
      std::string reply;
      EXPECT_EQ(ending->OnPacket(One(notation), reply), Outcome::kFailed);
      EXPECT_EQ(reply, "");
    }
  }
  // The later CAN must not replace the first error.
  EXPECT_EQ(failed.error(), "broken");
}

TEST(YappEnding, WhileOurCancelWaitsOnlyItsAcknowledgementOrACancelEndsIt) {
  struct Row {
    const char* notation;
    Outcome outcome;
    const char* reply;
  };
  // STX, NAK and DLE may still be in flight when the cancel goes out, so they leave the wait in
  // place. NAK 00 would be a failure while running. Only the crossing CAN is answered.
  for (const Row& row : {Row{"STX 01 'x'", Outcome::kGoing, ""}, Row{"NAK 00", Outcome::kGoing, ""},
                         Row{"DLE 02 'hi'", Outcome::kGoing, ""}, Row{"ACK 05", Outcome::kFailed, ""},
                         Row{"CAN 00", Outcome::kFailed, "ACK 05"}}) {
    SCOPED_TRACE(row.notation);
    YappEnding ending("refused");
    EXPECT_EQ(Hex(ending.Cancel("stopped")), Hex(Wire("CAN 00")));
    EXPECT_TRUE(ending.cancelling());
    std::string reply;
    EXPECT_EQ(ending.OnPacket(One(row.notation), reply), row.outcome);
    // Both sides go through Hex so that a mismatch prints readable digits; an empty notation gives
    // an empty string.
    EXPECT_EQ(Hex(reply), Hex(Wire(row.reply)));
    EXPECT_EQ(ending.cancelling(), row.outcome == Outcome::kGoing);
    // Holds in the going rows too, since Cancel stores the text before any acknowledgement comes.
    EXPECT_EQ(ending.error(), "stopped");
  }
}

TEST(YappEnding, AnUnexpectedPacketIsNamedInOurCancel) {
  YappEnding ending("refused");
  std::string reply;
  // The result is kGoing, not kFailed, because the cancel still has to be acknowledged.
  EXPECT_EQ(ending.Unexpected(One("ACK 03"), reply), Outcome::kGoing);
  EXPECT_EQ(Hex(reply), Hex(Wire("CAN 00")));
  EXPECT_TRUE(ending.cancelling());
  EXPECT_EQ(ending.error(), "unexpected ACK 03 from the server");
}

}  // namespace
}  // namespace korvane::station
