// SPDX-License-Identifier: GPL-2.0-or-later
// A station's cancel during a download at full speed, on the real server
// over TCP: how many bytes still come after it before the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

constexpr int kReplyMs = 10000;
/// What the link gathers into one send.
constexpr size_t kSendBatch = 8192;
/// A whole data packet of YAPP: STX, length, 256 bytes.
constexpr size_t kDataPacket = 258;

/// Downloads BIG.BIN and cancels 4 MiB into its data, as they come at full
/// speed; the bytes sent after the cancel before its answer, or none (a
/// failure said) when the transfer went otherwise.
std::optional<size_t> BytesSentAfterACancel(StationSocket& station) {
  const auto fail = [](const char* what) {
    ADD_FAILURE() << what;
    return std::optional<size_t>();
  };
  if (!station.Send("D A BIG.BIN\r") || !station.ReadUntil("\x05\x01", kReplyMs).ends_with("\x05\x01")) {
    return fail("no ENQ for the download");
  }
  station.Send("\x06\x01");
  const std::string header = station.ReadUntil(std::string("\0", 1), kReplyMs);
  if (header.find('\x01') == std::string::npos) return fail("no header");
  station.ReadFor(200);  // the rest of the header
  station.Send("\x06\x02");
  if (station.Skip(4u << 20, kReplyMs) != 4u << 20) return fail("the download stopped");
  station.Send(std::string("\x18\x00", 2));
  // Every byte that had not come by the time the cancel was in the server's
  // socket was sent after the server could have it (on loopback nothing is
  // on the way in between): at most the batch the link was gathering then,
  // and the rest of the packet the server was writing when it saw the cancel.
  const size_t arrived = station.Arrived();
  const std::string after = station.ReadUntil("Transfer aborted\r", kReplyMs);
  const size_t answer = after.find("\x06\x05\r\rTransfer aborted\r");
  if (answer == std::string::npos) return fail("no ACK 05 and \"Transfer aborted\" after the cancel");
  if (answer < arrived) return fail("the answer came before the cancel");
  return answer - arrived;
}

// On a loaded machine the kernel may hand the cancel to the server a batch
// late (its loopback delivery waits for a busy CPU), which no server can
// help; a server that looks at its station's input only now and then is
// late every time. So the station cancels up to three times and one of
// them must be answered within the batch.
TEST(StationCancel, DuringAFastDownloadIsAnsweredWithinABatch) {
  E2eServer server;
  server.WriteStandardFiles();
  WriteFileBytes(server.filesDir + "BIG.BIN", std::string(32 << 20, 'x'));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  std::string welcome;
  StationSocket station = server.Login("G4ABC", welcome);
  std::string seen;
  size_t fewest = SIZE_MAX;
  for (int attempt = 0; attempt < 3 && fewest > kSendBatch + kDataPacket; ++attempt) {
    const std::optional<size_t> sentAfter = BytesSentAfterACancel(station);
    ASSERT_TRUE(sentAfter.has_value());
    seen += (seen.empty() ? "" : " ") + std::to_string(*sentAfter);
    fewest = std::min(fewest, *sentAfter);
  }
  RecordProperty("bytes_after_cancel", seen);
  EXPECT_LE(fewest, kSendBatch + kDataPacket) << "bytes sent after each cancel, before its answer: " << seen;
  ASSERT_TRUE(station.Send("B\r"));
  bool closed = false;
  station.ReadUntilClosed(kReplyMs, closed);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace korvane::e2e
