// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::station {

// Lead bytes of the YAPP packets.
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;

constexpr size_t kMaxData = 256;

/// One packet as it came off the wire. Control packets (ENQ, ACK, ETX, EOT)
/// carry a code; payload packets (SOH, STX, NAK, CAN, DLE) carry a payload.
/// A lead byte the protocol does not know is kept alone, so the caller can
/// name it in an error.
struct Packet {
  Packet() = default;
  Packet(uint8_t l, uint8_t c, std::string p) : lead(l), code(c), payload(std::move(p)) {}

  uint8_t lead = 0;
  uint8_t code = 0;
  std::string payload;
  std::optional<uint8_t> checksum;  // STX under YAPP-C: the byte after the data

  bool Is(uint8_t l, uint8_t c) const { return lead == l && code == c; }
  bool HasPayload() const;
  bool IsKnown() const;
};

/// Says which lead bytes carry a length byte and payload.
bool IsPayloadLead(uint8_t lead);
bool IsControlLead(uint8_t lead);

/// Cuts a byte stream into packets. Bytes may come in any pieces.
class PacketParser {
 public:
  /// Takes one byte; gives the packet it completes, if any.
  std::optional<Packet> Feed(uint8_t byte);
  /// True while a packet is partly read.
  bool InPacket() const { return stage_ != Stage::kLead; }
  /// From the next data packet on, each carries a checksum byte (YAPP-C).
  void ExpectChecksums(bool on) { checksums_ = on; }

 private:
  enum class Stage { kLead, kCode, kLength, kPayload, kChecksum };
  Stage stage_ = Stage::kLead;
  Packet current_;
  size_t wanted_ = 0;
  bool checksums_ = false;
};

std::string EncodeControl(uint8_t lead, uint8_t code);
/// SOH with "NAME\0SIZE\0"; the size right-aligned in ten characters. With
/// a date (DOS date and time words) a third field "HHHHHHHH\0" follows.
std::string EncodeHeader(std::string_view name, uint64_t size, std::optional<uint32_t> date = std::nullopt);
/// STX with 1 to 256 bytes; a length byte 0 stands for 256. With checksum,
/// the sum of the data bytes follows them (YAPP-C).
std::string EncodeData(std::string_view data, bool checksum = false);
/// CAN, NAK or DLE with a reason or text of at most 255 bytes.
std::string EncodeWithText(uint8_t lead, std::string_view text);

/// Name, size and date announced in a header payload.
struct HeaderInfo {
  std::string name;
  std::optional<uint64_t> size;  // absent when the header holds no digits
  std::optional<uint32_t> date;  // DOS date and time; absent without a readable third field
};
HeaderInfo DecodeHeader(std::string_view payload);

/// A short readable name of a packet for messages ("ACK 02", "CAN").
std::string Describe(const Packet& packet);

}  // namespace korvane::station
