// SPDX-License-Identifier: GPL-2.0-or-later
#include "yapp/packets.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "yapp/transfer_context.h"

namespace korvane {

// Builds and reads the YAPP packets whose contents vary: headers, resume answers and the fields
// inside them. The functions share no state. Builders append fields from index 2 and fill in the
// lead and length bytes last, when the end is known; they do not check the room in out, so it must
// have the size given in the header file. Parsers take the payload without those two bytes, stay
// within length, and write a parsed value only when the whole field is valid.
size_t FormatSizeText(int64_t size, char* out) {
  const int length = std::snprintf(out, kSizeTextMax + 1, "%10" PRId64, size);
  return length > 0 ? static_cast<size_t>(length) : 0;
}

namespace {

// Copies length bytes, adds the NUL, and gives the index after it, so that calls can be chained.
// The text itself needs no terminator.
size_t AppendField(uint8_t* out, size_t at, const char* text, size_t length) {
  std::memcpy(out + at, text, length);
  at += length;
  out[at++] = 0;
  return at;
}

size_t BuildHeader(const char* fileName, int64_t fileSize, const DosDateTime* date, uint8_t* out) {
  char sizeText[kSizeTextMax + 1];
  const size_t sizeLength = FormatSizeText(fileSize, sizeText);
  size_t at = 2;
  // A longer name is cut at kFileNameMax, which keeps the packet within its buffer.
  at = AppendField(out, at, fileName, strnlen(fileName, kFileNameMax));
  at = AppendField(out, at, sizeText, sizeLength);
  if (date != nullptr) {
    char dateText[kDateTextLength + 1];
    // Zero padding makes this exactly eight digits even for small values, which the fixed length
    // appended below relies on.
    std::snprintf(dateText, sizeof dateText, "%04X%04X", date->date, date->time);
    at = AppendField(out, at, dateText, kDateTextLength);
  }
  out[0] = kSoh;
  // The length byte counts every byte after it.
  out[1] = static_cast<uint8_t>(at - 2);
  return at;
}

// Where the field after the nth NUL begins; length when there is none.
size_t FieldStart(const uint8_t* payload, size_t length, int nuls) {
  size_t at = 0;
  for (; at < length && nuls > 0; ++at) {
    if (payload[at] == 0) --nuls;
  }
  // A final NUL also gives length, so an empty last field and a missing one look the same to the
  // caller.
  return nuls == 0 ? at : length;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c == ' ') return 0;
  return -1;
}

}  // namespace

size_t BuildHeaderPacket(const char* fileName, int64_t fileSize, uint8_t* out) {
  return BuildHeader(fileName, fileSize, nullptr, out);
}

size_t BuildHeaderPacket(const char* fileName, int64_t fileSize, const DosDateTime& date, uint8_t* out) {
  return BuildHeader(fileName, fileSize, &date, out);
}

bool HeaderDate(const uint8_t* payload, size_t length, bool& hasField, DosDateTime& date) {
  const size_t start = FieldStart(payload, length, 2);
  size_t end = start;
  while (end < length && payload[end] != 0) ++end;
  hasField = end > start;
  // Eight digits fill the 32 bits of value; a ninth would push the first one out.
  if (end == start || end - start > kDateTextLength) return false;
  uint32_t value = 0;
  for (size_t at = start; at < end; ++at) {
    const int digit = HexValue(payload[at]);
    if (digit < 0) return false;
    // A short field fills the low end: "6DAF" gives date 0 and time 0x6DAF.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  date.date = static_cast<uint16_t>(value >> 16);
  date.time = static_cast<uint16_t>(value & 0xFFFF);
  return true;
}

ResumeAnswer ParseResumeAnswer(const uint8_t* payload, size_t length, int64_t& offset, bool& checksums) {
  if (length < 2 || payload[0] != 'R' || payload[1] != 0) return ResumeAnswer::kNone;
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  size_t at = 2;
  int64_t value = 0;
  for (; at < length && payload[at] >= '0' && payload[at] <= '9'; ++at) {
    const int digit = payload[at] - '0';
    // Tested before multiplying, since signed overflow is undefined. With 922337203685477580 read
    // so far, a 7 still fits and gives the maximum exactly, while an 8 is refused.
    if (value > (kMost - digit) / 10) return ResumeAnswer::kMalformed;
    value = value * 10 + digit;
  }
  // Refuses a missing number (at is still 2) and a number with no NUL after it.
  if (at == 2 || at == length || payload[at] != 0) return ResumeAnswer::kMalformed;
  ++at;
  const bool withC = length - at == 2 && payload[at] == 'C' && payload[at + 1] == 0;
  if (at != length && !withC) return ResumeAnswer::kMalformed;
  offset = value;
  checksums = withC;
  return ResumeAnswer::kResume;
}

size_t BuildResumePacket(int64_t held, bool checksums, uint8_t* out) {
  char heldText[kSizeTextMax + 1];
  // Not padded as in a header, because ParseResumeAnswer accepts no blanks before the digits.
  const int heldLength = std::snprintf(heldText, sizeof heldText, "%" PRId64, held);
  size_t at = 2;
  out[at++] = 'R';
  out[at++] = 0;
  at = AppendField(out, at, heldText, heldLength > 0 ? static_cast<size_t>(heldLength) : 0);
  if (checksums) at = AppendField(out, at, "C", 1);
  out[0] = kNak;
  out[1] = static_cast<uint8_t>(at - 2);
  return at;
}

uint8_t DataChecksum(const uint8_t* data, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

int64_t HeaderSize(const uint8_t* payload, size_t length) {
  size_t at = 0;
  while (at < length && payload[at] != 0) ++at;
  if (at == length) return 0;  // no size field at all
  ++at;
  auto isSpace = [](uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (at < length && isSpace(payload[at])) ++at;
  bool negative = false;
  if (at < length && (payload[at] == '+' || payload[at] == '-')) {
    negative = payload[at] == '-';
    ++at;
  }
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  int64_t size = 0;
  for (; at < length && payload[at] >= '0' && payload[at] <= '9'; ++at) {
    const int digit = payload[at] - '0';
    // Once at kMost, every further digit leaves it there, so long digit runs cannot wrap.
    size = size > (kMost - digit) / 10 ? kMost : size * 10 + digit;
  }
  // Cannot overflow, as size is at most kMost and -kMost fits.
  return negative ? -size : size;
}

}  // namespace korvane
