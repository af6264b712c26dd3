// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/server_stream.h"

#include <algorithm>
#include <cctype>

namespace korvane::fuzzing {
namespace {

// Cuts the server's output, one byte at a time, into packets and text lines, and judges each
// packet by what the grammar lets the server send. Take runs the state machine: StartUnit chooses
// packet or text from the first byte, and EndPacket judges and records. Take returns true just
// when a unit is complete, which is what FuzzStation::Send counts to play its turns. A fault is
// noted and reading goes on.
constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06,
                  kDle = 0x10, kNak = 0x15, kCan = 0x18;

bool HasCode(uint8_t lead) { return lead == kEtx || lead == kEot || lead == kEnq || lead == kAck; }
bool HasLength(uint8_t lead) {
  return lead == kSoh || lead == kStx || lead == kDle || lead == kNak || lead == kCan;
}

// A header: the name, NUL, the size right-aligned in ten or more digits,
// NUL; extended, then perhaps the date as eight hex digits and NUL.
bool WellFormedHeader(const std::string& payload, bool extended) {
  // The index of the first NUL is the name's length, so 1 to 12 characters pass. For A.TXT and a
  // size of six spaces and 1234, nul is 5, sizeEnd 16 and digits 6.
  const size_t nul = payload.find('\0');
  if (nul == std::string::npos || nul == 0 || nul > 12) return false;
  const size_t sizeEnd = payload.find('\0', nul + 1);
  if (sizeEnd == std::string::npos) return false;
  const std::string text = payload.substr(nul + 1, sizeEnd - nul - 1);
  // A size of nothing but spaces is refused, and after the first other character only digits may
  // follow, so a trailing space fails.
  const size_t digits = text.find_first_not_of(' ');
  if (text.size() < 10 || digits == std::string::npos) return false;
  if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::string date = payload.substr(sizeEnd + 1);
  if (date.empty()) return true;
  // The length is tested first, so back() and end() - 1 are sound; the nine bytes are eight digits
  // and the NUL.
  return extended && date.size() == 9 && date.back() == '\0' &&
         std::all_of(date.begin(), date.end() - 1, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool ServerStream::Take(uint8_t byte) {
  switch (state_) {
    case State::kBoundary:
      return StartUnit(byte);
    case State::kSecond:
      packet_.second = byte;
      // For these leads the second byte is a code and ends the packet; for the others it is a
      // length.
      if (HasCode(packet_.lead)) return EndPacket();
      payloadLeft_ = byte;
      // A length of 0 means 256 data bytes in an STX packet, so this must come before the test
      // that ends an empty packet.
      if (packet_.lead == kStx && byte == 0) payloadLeft_ = 256;
      if (payloadLeft_ == 0) return EndPacket();
      state_ = State::kPayload;
      return false;
    case State::kPayload:
      packet_.payload.push_back(static_cast<char>(byte));
      if (--payloadLeft_ > 0) return false;
      // The flag is read through the pointer at the end of each data packet, so checksums may be
      // switched on or off between packets.
      if (packet_.lead == kStx && checksums_ != nullptr && *checksums_) {
        state_ = State::kChecksum;
        return false;
      }
      return EndPacket();
    case State::kChecksum: {
      uint8_t sum = 0;
      // The sum is kept modulo 256: data bytes 0xFF and 0x02 give 0x01.
      for (const char c : packet_.payload) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
      if (byte != sum) Fail("a data packet's checksum is not the sum of its data");
      return EndPacket();
    }
    case State::kText:
      // Inside a line only CR matters; a byte that would start a packet at a boundary is plain
      // text here.
      if (byte != '\r') return false;
      state_ = State::kBoundary;
      ++units_;
      return true;
  }
  return false;
}

bool ServerStream::StartUnit(uint8_t byte) {
  if (HasCode(byte) || HasLength(byte)) {
    packet_ = ServerPacket{byte, 0, {}};
    state_ = State::kSecond;
    return false;
  }
  if (grammar_ != Grammar::kSession) {
    // The state stays at the boundary, so the next byte is tried as a new start, and the stray one
    // counts as no unit.
    Fail("a byte outside any packet: " + std::to_string(byte));
    return false;
  }
  if (byte == '\r') {
    ++units_;
    return true;
  }
  state_ = State::kText;
  return false;
}

bool ServerStream::EndPacket() {
  state_ = State::kBoundary;
  if (!Allowed(packet_)) {
    Fail("a packet the server may not send: lead " + std::to_string(packet_.lead) + ", " +
         std::to_string(packet_.second));
  }
  // Recorded even when not allowed, so that FuzzStation's list of bytes taken at each packet stays
  // in step.
  packets_.push_back(packet_);
  ++units_;
  return true;
}

bool ServerStream::Allowed(const ServerPacket& packet) const {
  // In a session both flags are true, so packets of either direction pass.
  const bool sending = grammar_ != Grammar::kReceiving;
  const bool receiving = grammar_ != Grammar::kSending;
  switch (packet.lead) {
    case kEnq:
    case kEtx:
    case kEot:
      return sending && packet.second == 0x01;
    case kSoh:
      // The pointer being set means extended YAPP, whatever the flag behind it says at the moment.
      return sending && WellFormedHeader(packet.payload, checksums_ != nullptr);
    case kStx:
      return sending;
    case kAck:
      if (packet.second == 0x05) return true;
      if (packet.second == kAck) return receiving && checksums_ != nullptr;  // YAPP-C's answer
      return receiving && packet.second >= 0x01 && packet.second <= 0x04;
    case kNak:
      return receiving;
    case kCan:
      return true;
    default:
      return false;  // DLE: the server sends no text packets
  }
}

void ServerStream::Fail(const std::string& what) {
  // Keeps the first fault, since later ones may only follow from it.
  if (fault_.empty()) fault_ = what;
}

int ServerStream::Count(uint8_t lead, uint8_t second) const {
  return static_cast<int>(std::count_if(packets_.begin(), packets_.end(), [&](const ServerPacket& p) {
    return p.lead == lead && p.second == second;
  }));
}

std::string DataOf(const std::vector<ServerPacket>& packets) {
  std::string data;
  for (const ServerPacket& p : packets) {
    // Checksum bytes never enter a payload, so this is the data alone, joined across all files in
    // the list.
    if (p.lead == kStx) data += p.payload;
  }
  return data;
}

}  // namespace korvane::fuzzing
