// SPDX-License-Identifier: GPL-2.0-or-later
// A station that goes in the middle of a transfer, on the real server over
// TCP: the transfer ends at once, nothing of an upload remains, and the next
// station is served. A stalled station does not hold up a stop.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// This bounds each wait and is not a delay: ReadUntil returns as soon as the awaited bytes end
// what has arrived.
constexpr int kReplyMs = 10000;
// 700 is no multiple of 256, so the file needs two full data packets and a last one of 188 bytes,
// which covers both forms of the length byte in DataPackets.
constexpr size_t kFileSize = 700;
// Two-byte YAPP control packets: an ASCII control code (ACK 06, ENQ 05, ETX 03, EOT 04), then its
// subtype. At namespace scope they can be used by the lambdas below without a capture.
const std::string kAck01("\x06\x01", 2), kAck02("\x06\x02", 2), kAck03("\x06\x03", 2),
    kAck04("\x06\x04", 2), kEnq01("\x05\x01", 2), kEtx01("\x03\x01", 2), kEot01("\x04\x01", 2);

// The pattern repeats every 26 bytes, so the byte at offset i can be worked out: offset 290 holds
// 'e', as 290 % 26 is 4.
std::string Letters(size_t size) {
  std::string bytes(size, ' ');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// STX packets of the bytes, whole.
std::string DataPackets(const std::string& bytes) {
  std::string packets;
  for (size_t at = 0; at < bytes.size(); at += 256) {
    const std::string part = bytes.substr(at, 256);
    packets += '\x02';
    // One byte cannot hold 256, so a full packet carries length 0. For 700 bytes the length bytes
    // are 0, 0 and 188, and the packets take 258 + 258 + 190 = 706 bytes.
    packets += static_cast<char>(part.size() == 256 ? 0 : part.size());
    packets += part;
  }
  return packets;
}

// How far a station gets before it closes its connection.
struct DropPoint {
  const char* name;
  std::function<void(StationSocket&)> play;
};

class StationGone : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    std::string error;
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a server
    // that did not start.
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  // Each point on its own station, then the next station must be served.
  void DropAtEach(const std::vector<DropPoint>& points) {
    for (const DropPoint& point : points) {
      SCOPED_TRACE(point.name);
      std::string welcome;
      StationSocket station = server_.LoginWhenFree("G4ABC", welcome);
      ASSERT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
      point.play(station);
      // The connection closes without a "B" command or a YAPP cancel, so the closed socket is all
      // the server has to go by.
      station.Close();
      StationSocket next = server_.LoginWhenFree("G8XYZ", welcome);
      EXPECT_EQ(Escaped(welcome), Escaped(Welcome("G8XYZ"))) << "the next station was not served";
      // Looked at only after the next station has its welcome, when the server must be done with
      // the dropped one. The download points pass through this check too.
      EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), std::vector<std::string>{});
      next.Send("B\r");
      bool closed = false;
      // Waits for the server to close this session, so that it does not overlap with the station
      // of the next point.
      next.ReadUntilClosed(kReplyMs, closed);
    }
    EXPECT_EQ(server_.Stop(), std::optional<int>(0));
  }

  E2eServer server_;
};

TEST_F(StationGone, ADownloadDroppedAnywhereLetsTheNextStationIn) {
  WriteFileBytes(server_.filesDir + "DATA.BIN", Letters(kFileSize));
  auto begin = [](StationSocket& s) {
    s.Send("D A DATA.BIN\r");
    s.ReadUntil(kEnq01, kReplyMs);
  };
  // Each lambda plays the one before it and goes one step further, so a drop point always starts
  // from a complete, valid exchange.
  auto header = [&](StationSocket& s) {
    begin(s);
    s.Send(kAck01);
    // The size stands right-aligned in ten characters: seven spaces, "700" and the closing NUL
    // make the 11 bytes. The explicit length keeps that NUL in the string.
    s.ReadUntil(std::string("       700\0", 11), kReplyMs);
  };
  auto endOfFile = [&](StationSocket& s) {
    header(s);
    s.Send(kAck02);
    s.ReadUntil(kEtx01, kReplyMs);
  };
  DropAtEach({
      {"after the command line", [](StationSocket& s) { s.Send("D A DATA.BIN\r"); }},
      {"at the Send-Init", begin},
      {"after the header", header},
      {"in the data",
       [&](StationSocket& s) {
         header(s);
         s.Send(kAck02);
         // These 20 letters run from 'e' to 'x' and lie within the second data packet. As the
         // pattern repeats, they are also the last 20 of the file (offsets 680 to 699).
         s.ReadUntil(Letters(kFileSize).substr(290, 20), kReplyMs);
       }},
      {"before acknowledging the end of file", endOfFile},
      {"right after the last acknowledgement",
       [&](StationSocket& s) {
         endOfFile(s);
         s.Send(kAck03);
         s.ReadUntil(kEot01, kReplyMs);
         s.Send(kAck04);
       }},
  });
  EXPECT_EQ(ReadFileBytes(server_.filesDir + "DATA.BIN"), Letters(kFileSize));
}

TEST_F(StationGone, AnUploadDroppedAnywhereLeavesNothingAndLetsTheNextStationIn) {
  const std::string data = Letters(kFileSize);
  // The length byte 0x0B counts the 11 bytes after it: "UP.BIN" and its NUL are 7, "700" and its
  // NUL are 4. With the two leading bytes that makes 13.
  const std::string headerPacket = std::string("\x01\x0BUP.BIN\0" "700\0", 13);
  auto ready = [](StationSocket& s) {
    s.Send("U U UP.BIN\r");
    s.ReadUntil("Ready to receive file\r", kReplyMs);
  };
  auto initAnswered = [&](StationSocket& s) {
    ready(s);
    s.Send(kEnq01);
    s.ReadUntil(kAck01, kReplyMs);
  };
  auto accepted = [&](StationSocket& s) {
    initAnswered(s);
    s.Send(headerPacket);
    s.ReadUntil(kAck02, kReplyMs);
  };
  DropAtEach({
      {"at the ready text", ready},
      {"after the Send-Init", initAnswered},
      {"after the header", accepted},
      {"in the middle of a data packet",
       [&](StationSocket& s) {
         accepted(s);
         // 300 bytes are the whole first packet (258) and 42 bytes of the second: its STX, its
         // length byte and 40 of the 256 data bytes it announces.
         s.Send(DataPackets(data).substr(0, 300));
       }},
      {"after the end of file, before the end of transfer",
       [&](StationSocket& s) {
         accepted(s);
         s.Send(DataPackets(data) + kEtx01);
         // The answer to the end of file shows that the server has taken in all the data, yet
         // without the EOT the upload must still not appear in the directory.
         s.ReadUntil(kAck03, kReplyMs);
       }},
  });
}

TEST_F(StationGone, SigtermWithAStationThatStoppedReadingEndsTheServer) {
  // 8 MiB, the 8388608 awaited in the header below, is meant to be more than the socket buffers
  // take, so the server still has data to send when the station stops reading.
  WriteFileBytes(server_.filesDir + "BIG.BIN", std::string(8 << 20, 'b'));
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  ASSERT_TRUE(station.Send("D A BIG.BIN\r"));
  station.ReadUntil(kEnq01, kReplyMs);
  station.Send(kAck01);
  station.ReadUntil(std::string("\0", 1) + "   8388608" + std::string("\0", 1), kReplyMs);
  station.Send(kAck02);
  // Reads nothing more: the server fills every buffer on the way and waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The station's socket stays open until the end of the test, so the server cannot owe its exit
  // to a closed connection.
  server_.server.Signal(SIGTERM);
  EXPECT_EQ(server_.server.Wait(20000), std::optional<int>(0));
}

}  // namespace
}  // namespace korvane::e2e
