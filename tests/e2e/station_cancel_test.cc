// SPDX-License-Identifier: GPL-2.0-or-later
// A station's cancel during a download at full speed, on the real server
// over TCP: how many bytes still come after it before the answer.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

constexpr int kReplyMs = 10000;
/// What the link gathers into one send.
constexpr size_t kSendBatch = 8192;
/// A whole data packet of YAPP: STX, length, 256 bytes.
constexpr size_t kDataPacket = 258;

// The station cancels in the middle of the data, as they come at full
// speed. Every byte it reads after the cancel that had not arrived when its
// cancel was sent was sent after the server had it (on loopback nothing is
// on the way in between): at most the batch the link was gathering then,
// and the rest of the packet the server was writing when it saw the cancel.
TEST(StationCancel, DuringAFastDownloadIsAnsweredWithinABatch) {
  E2eServer server;
  server.WriteStandardFiles();
  WriteFileBytes(server.filesDir + "BIG.BIN", std::string(32 << 20, 'x'));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  std::string welcome;
  StationSocket station = server.Login("G4ABC", welcome);
  ASSERT_TRUE(station.Send("D A BIG.BIN\r"));
  ASSERT_TRUE(station.ReadUntil("\x05\x01", kReplyMs).ends_with("\x05\x01"));
  ASSERT_TRUE(station.Send("\x06\x01"));
  const std::string header = station.ReadUntil(std::string("\0", 1), kReplyMs);
  ASSERT_NE(header.find('\x01'), std::string::npos);
  station.ReadFor(200);  // the rest of the header
  ASSERT_TRUE(station.Send("\x06\x02"));

  ASSERT_EQ(station.Skip(4u << 20, kReplyMs), 4u << 20) << "the download stopped";
  ASSERT_TRUE(station.Send(std::string("\x18\x00", 2)));
  // What has come by the time the cancel is in the server's socket was sent
  // before the server could read it. Looked at before the send instead, a
  // station held up for the 40 us a batch takes here counted the server's
  // next batch as sent after a cancel it had not yet been given.
  const size_t arrived = station.Arrived();
  const std::string after = station.ReadUntil("Transfer aborted\r", kReplyMs);
  const size_t answer = after.find("\x06\x05\r\rTransfer aborted\r");
  ASSERT_NE(answer, std::string::npos) << "no ACK 05 and \"Transfer aborted\" after the cancel";
  ASSERT_GE(answer, arrived);
  const size_t sentAfter = answer - arrived;
  RecordProperty("bytes_after_cancel", static_cast<int>(sentAfter));
  EXPECT_LE(sentAfter, kSendBatch + kDataPacket) << "bytes sent after the cancel, before its answer";
  ASSERT_TRUE(station.Send("B\r"));
  bool closed = false;
  station.ReadUntilClosed(kReplyMs, closed);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace korvane::e2e
