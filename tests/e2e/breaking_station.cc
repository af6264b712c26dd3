// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/e2e/breaking_station.h"

#include <chrono>
#include <functional>

#include "tools/korvane-station/yapp_packet.h"
#include "tools/korvane-station/yapp_receiver.h"
#include "tools/korvane-station/yapp_sender.h"

namespace korvane::e2e {

namespace {

using Clock = std::chrono::steady_clock;
using station::Outcome;
using station::Packet;
using station::PacketParser;

// Caps the packet loops in both directions: a silent peer ends them with the outcome still kGoing
// instead of hanging the test.
constexpr auto kTransferLimit = std::chrono::seconds(60);
constexpr int kReplyMs = 10000;
// 2025-01-15 12:34:56 as DOS date and time words.
constexpr uint32_t kUploadDate = 0x5A2F645C;

// Feeds bytes to the parser until a packet ends the transfer or stop says so;
// leaves the bytes after that point in wire.
void Feed(std::string& wire, PacketParser& parser, const std::function<Outcome(Packet&)>& handle,
          const std::function<bool()>& stop, Outcome& outcome) {
  size_t used = 0;
  // Checked before each byte, so the packet that ends the transfer or reaches the drop point
  // leaves the next byte in wire. Handling a packet before the next byte is parsed also lets
  // handle change how the parser reads what follows.
  while (used < wire.size() && outcome == Outcome::kGoing && !stop()) {
    std::optional<Packet> packet = parser.Feed(static_cast<uint8_t>(wire[used++]));
    if (packet) outcome = handle(*packet);
  }
  wire.erase(0, used);
}

// The server's text after a transfer: what followed its last packet, up to the prompt.
std::string TextUpToPrompt(StationSocket& link, const std::string& rest) {
  const std::string prompt = PromptFrame();
  // The prompt may have come in the same chunk as the last packet. Reading on would then wait out
  // kReplyMs for a second one.
  if (rest.size() >= prompt.size() && rest.compare(rest.size() - prompt.size(), prompt.size(), prompt) == 0) {
    return rest;
  }
  return rest + link.ReadUntil(prompt, kReplyMs);
}

}  // namespace

BrokenTransfer BreakDownload(E2eServer& server, const std::string& callsign, const std::string& area,
                             const std::string& name, const std::string& localPath, const Breakage& breakage) {
  BrokenTransfer result;
  std::string welcome;
  StationSocket link = server.LoginWhenFree(callsign, welcome);
  std::string got;
  station::YappReceiver receiver(
      [&](std::string_view data) {
        got += data;
        return true;
      },
      station::ReceiverWishes{true, false});
  link.Send("D " + area + " " + name + "\r");
  auto until = Clock::now() + kTransferLimit;
  std::string wire;
  // Text may come before the first packet, so bytes are gathered until an ENQ (0x05), the first
  // byte of YAPP's Send-Init, turns up.
  while (wire.find('\x05') == std::string::npos && !link.closed() && Clock::now() < until) {
    wire += link.ReadChunk(8192, 100);
  }
  // Drops the text before the ENQ. If none came, find gives npos and the whole buffer is cleared.
  wire.erase(0, wire.find('\x05'));
  PacketParser parser;
  bool spoiled = false;
  auto dropDue = [&] { return breakage.dropAt && receiver.received() >= *breakage.dropAt; };
  auto handle = [&](Packet& packet) {
    // Picks the first packet whose end lies beyond spoilAt. With spoilAt 1000 and 256-byte
    // packets, the one at 768 is hit, as 768 + 256 = 1024 > 1000, while the one at 512 ends at 768
    // and passes. The flag lets a later repeat of the data through unspoiled.
    if (breakage.spoilAt && !spoiled && packet.checksum &&
        receiver.received() + packet.payload.size() > *breakage.spoilAt) {
      packet.checksum = static_cast<uint8_t>(*packet.checksum ^ 0xFF);
      spoiled = true;
    }
    std::string reply;
    Outcome outcome = receiver.OnPacket(packet, reply);
    // Set after each packet, because the receiver's view of checksums can change with it and the
    // parser must know before the next byte whether data packets carry one.
    parser.ExpectChecksums(receiver.checksums());
    if (!reply.empty()) link.Send(reply);
    return outcome;
  };
  Outcome outcome = Outcome::kGoing;
  while (outcome == Outcome::kGoing && !dropDue() && !link.closed() && Clock::now() < until) {
    // The first round uses what the ENQ search left in wire; the link is read only once that is
    // used up.
    if (wire.empty()) wire = link.ReadChunk(8192, 100);
    Feed(wire, parser, handle, dropDue, outcome);
  }
  if (outcome != Outcome::kGoing) result.textAfter = TextUpToPrompt(link, wire);
  link.Close();
  // The old content is read before the file is opened for writing, which truncates it, so a
  // resumed download ends up behind the earlier part.
  WriteFileBytes(localPath, ReadFileBytes(localPath).value_or("") + got);
  result.outcome = outcome;
  result.error = receiver.error();
  result.moved = receiver.received();
  result.checksums = receiver.checksums();
  result.resumedAt = receiver.resumedAt();
  result.date = receiver.header().date;
  return result;
}

BrokenTransfer BreakUpload(E2eServer& server, const std::string& callsign, const std::string& area,
                           const std::string& name, const std::string& bytes, const Breakage& breakage) {
  std::string welcome;
  StationSocket link = server.LoginWhenFree(callsign, welcome);
  return BreakUpload(link, area, name, bytes, breakage);
}

BrokenTransfer BreakUpload(StationSocket& link, const std::string& area, const std::string& name,
                           const std::string& bytes, const Breakage& breakage) {
  BrokenTransfer result;
  link.Send("U " + area + " " + name + "\r");
  std::string ready = link.ReadUntil("Ready to receive file\r", kReplyMs);
  if (ready.find("Ready to receive file\r") == std::string::npos) {
    result.outcome = Outcome::kFailed;
    result.error = "no transfer started: " + Escaped(ready);
    return result;
  }
  // The read position shared by the two callbacks below: the reader moves it on by what it took,
  // and the seek callback sets it when the peer resumes from an offset. At the end of bytes the
  // reader returns an empty string.
  size_t at = 0;
  station::YappSender sender(
      name, bytes.size(),
      [&](size_t max) {
        std::string chunk = bytes.substr(at, max);
        at += chunk.size();
        return std::optional<std::string>(chunk);
      },
      station::SenderWishes{kUploadDate, true},
      [&](uint64_t offset) {
        at = static_cast<size_t>(offset);
        return true;
      });
  PacketParser parser;
  auto handle = [&](Packet& packet) {
    std::string reply;
    Outcome outcome = sender.OnPacket(packet, reply);
    if (!reply.empty()) link.Send(reply);
    return outcome;
  };
  auto never = [] { return false; };
  link.Send(sender.Start());
  auto until = Clock::now() + kTransferLimit;
  bool spoiled = false;
  bool dropped = false;
  Outcome outcome = Outcome::kGoing;
  std::string wire;
  while (outcome == Outcome::kGoing && !link.closed() && Clock::now() < until) {
    // While there is data to send, the link is only polled, so replies are noticed without slowing
    // the sending; otherwise up to 100 ms are spent waiting for one.
    wire += link.ReadChunk(8192, sender.WantsToSend() ? 0 : 100);
    Feed(wire, parser, handle, never, outcome);
    if (outcome != Outcome::kGoing || !sender.WantsToSend()) continue;
    // Tested between packets, so the drop falls on a packet boundary at or after dropAt: with
    // 256-byte packets, dropAt 1000 stops at 1024.
    if (breakage.dropAt && sender.sent() >= *breakage.dropAt) {
      dropped = true;
      break;
    }
    uint64_t before = sender.sent();
    std::string out;
    sender.SendNext(out);
    // The packet just built covers bytes before up to, but not including, sent(). With spoilAt
    // 300, the packet from 256 to 512 is chosen. Its checksum is its last byte, so flipping that
    // leaves the data intact.
    if (breakage.spoilAt && !spoiled && sender.checksums() && before <= *breakage.spoilAt &&
        *breakage.spoilAt < sender.sent()) {
      out.back() = static_cast<char>(out.back() ^ 0xFF);
      spoiled = true;
    }
    link.Send(out);
  }
  if (!dropped && outcome != Outcome::kGoing) result.textAfter = TextUpToPrompt(link, wire);
  // Nothing left unread, or the kernel would reset the link and might take
  // the last data sent with it.
  while (dropped && !link.ReadChunk(8192, 0).empty()) {
  }
  link.Close();
  result.outcome = outcome;
  result.error = sender.error();
  result.moved = sender.sent();
  result.checksums = sender.checksums();
  result.resumedAt = sender.resumedAt();
  return result;
}

}  // namespace korvane::e2e
