#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane {

/// Lead bytes of YAPP packets.
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;

/// A packet the server sends as it stands.
struct FixedPacket {
  uint8_t bytes[2];
};
constexpr FixedPacket kSendInitPacket{{kEnq, 0x01}};
constexpr FixedPacket kRcvReadyPacket{{kAck, 0x01}};
constexpr FixedPacket kRcvFilePacket{{kAck, 0x02}};
constexpr FixedPacket kAckEofPacket{{kAck, 0x03}};
constexpr FixedPacket kAckEotPacket{{kAck, 0x04}};
constexpr FixedPacket kCancelAckPacket{{kAck, 0x05}};
constexpr FixedPacket kEofPacket{{kEtx, 0x01}};
constexpr FixedPacket kEotPacket{{kEot, 0x01}};
constexpr FixedPacket kCancelPacket{{kCan, 0x00}};

/// Reasons of the NAKs that refuse a header.
constexpr std::string_view kNoSpaceReason = "Out Of Disc Space";
constexpr std::string_view kOneFileReason = "One File Only";

/// Size text of a header: right-aligned in ten characters, wider only past
/// ten digits. Gives its length; out needs kSizeTextMax + 1 bytes.
constexpr size_t kSizeTextMax = 20;
size_t FormatSizeText(int64_t size, char* out);

/// The whole header packet: SOH, length, name, NUL, size text, NUL. Gives
/// its length; out needs kHeaderPacketMax bytes.
constexpr size_t kHeaderPacketMax = 2 + 12 + 1 + kSizeTextMax + 1;
size_t BuildHeaderPacket(const char* fileName, int64_t fileSize, uint8_t* out);

/// The size a station's header payload announces: the decimal text after the
/// first NUL (leading white space and one sign allowed, digits up to the
/// first other byte). 0 without a NUL or without digits; saturates instead of
/// wrapping. Never reads beyond length.
int64_t HeaderSize(const uint8_t* payload, size_t length);

}  // namespace korvane
