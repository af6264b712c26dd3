// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::station {

// The two extensions that station programs add to YAPP: a checksum byte after
// the data of each data packet (YAPP-C), asked for by answering a header with
// ACK ACK, and the resume answer "NAK len 'R' NUL <bytes held> NUL ['C' NUL]"
// that asks the sender to go on from where a broken transfer stopped.

/// The sum of the data bytes modulo 256.
uint8_t DataChecksum(std::string_view data);

/// A file's modification time in the header's date field: the DOS date word
/// then the DOS time word, local time. Times before 1980 or after 2107 (out
/// of the words' range) are given as the nearest end of the range.
uint32_t DosDateTime(std::time_t when);
/// The date field's text: eight hexadecimal digits.
std::string DateFieldText(uint32_t dosDateTime);
/// Reads a date field leniently: hexadecimal digits, padded with blanks or
/// not; nothing when it holds anything else or no digit at all.
std::optional<uint32_t> ParseDateField(std::string_view text);

/// What a receiver's resume answer asks for.
struct ResumeAnswer {
  uint64_t offset = 0;     // the bytes the receiver already holds
  bool checksums = false;  // 'C': the data packets carry checksums
};
/// The resume answer packet, NAK included.
std::string EncodeResumeAnswer(uint64_t offset, bool checksums);
/// True when a NAK's payload is meant as a resume answer (it starts 'R' NUL),
/// whether or not the rest is well formed.
bool IsResumeAnswer(std::string_view nakPayload);
/// The resume answer in a NAK's payload; nothing when it is malformed.
std::optional<ResumeAnswer> DecodeResumeAnswer(std::string_view nakPayload);

}  // namespace korvane::station
