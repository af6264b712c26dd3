// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "yapp/transfer_context.h"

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

/// Extended YAPP: the receiver's answer that asks for checksums (YAPP-C).
constexpr FixedPacket kRcvFileChecksumPacket{{kAck, kAck}};

/// Reasons of the server's own cancels in extended YAPP; plain YAPP cancels
/// with an empty reason.
constexpr std::string_view kBadResumeReason = "Bad resume request";
constexpr std::string_view kResumeBeyondEndReason = "Resume beyond end of file";
constexpr std::string_view kChecksumErrorReason = "Checksum error";
/// The reason of the cancel a stop of the server sends, in either YAPP.
constexpr std::string_view kServerStoppingReason = "Server is stopping";

/// Size text of a header: right-aligned in ten characters, wider only past
/// ten digits. Gives its length; out needs kSizeTextMax + 1 bytes.
constexpr size_t kSizeTextMax = 20;
size_t FormatSizeText(int64_t size, char* out);

/// The date field of an extended header: the DOS date word and time word
/// as eight hex digits.
constexpr size_t kDateTextLength = 8;

/// The whole header packet: SOH, length, name, NUL, size text, NUL, and with
/// a date the date field and NUL (three fields, never more). Gives its
/// length; out needs kHeaderPacketMax bytes.
constexpr size_t kHeaderPacketMax = 2 + 12 + 1 + kSizeTextMax + 1 + kDateTextLength + 1;
size_t BuildHeaderPacket(const char* fileName, int64_t fileSize, uint8_t* out);
size_t BuildHeaderPacket(const char* fileName, int64_t fileSize, const DosDateTime& date, uint8_t* out);

/// The date field of a station's header, when the header has one: text
/// after the second NUL, up to a third NUL or the end. hasField tells whether
/// there is such text; the result whether it reads as a date: up to eight
/// hex digits, blanks standing for zeros (as one station program pads them).
bool HeaderDate(const uint8_t* payload, size_t length, bool& hasField, DosDateTime& date);

/// A NAK's payload as an extended receiver's answer to a header.
enum class ResumeAnswer {
  kNone,       // no resume answer: 'R' NUL does not begin it; a refusal
  kResume,     // 'R' NUL, decimal length NUL, optionally 'C' NUL
  kMalformed,  // begins as one, but the rest is no length or has more
};
ResumeAnswer ParseResumeAnswer(const uint8_t* payload, size_t length, int64_t& offset, bool& checksums);

/// The resume answer the server gives: NAK, length, 'R' NUL, the length held
/// NUL, and 'C' NUL when checksums follow. Gives its length; out needs
/// kResumePacketMax bytes.
constexpr size_t kResumePacketMax = 2 + 2 + kSizeTextMax + 1 + 2;
size_t BuildResumePacket(int64_t held, bool checksums, uint8_t* out);

/// YAPP-C's checksum of a data packet: the sum of its bytes modulo 256.
uint8_t DataChecksum(const uint8_t* data, size_t count);

/// The size a station's header payload announces: the decimal text after the
/// first NUL (leading white space and one sign allowed, digits up to the
/// first other byte). 0 without a NUL or without digits; saturates instead of
/// wrapping. Never reads beyond length.
int64_t HeaderSize(const uint8_t* payload, size_t length);

}  // namespace korvane
