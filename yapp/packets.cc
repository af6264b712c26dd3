#include "yapp/packets.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "yapp/transfer_context.h"

namespace korvane {

size_t FormatSizeText(int64_t size, char* out) {
  const int length = std::snprintf(out, kSizeTextMax + 1, "%10" PRId64, size);
  return length > 0 ? static_cast<size_t>(length) : 0;
}

size_t BuildHeaderPacket(const char* fileName, int64_t fileSize, uint8_t* out) {
  const size_t nameLength = strnlen(fileName, kFileNameMax);
  char sizeText[kSizeTextMax + 1];
  const size_t sizeLength = FormatSizeText(fileSize, sizeText);
  size_t at = 0;
  out[at++] = kSoh;
  // The length byte counts every byte after it.
  out[at++] = static_cast<uint8_t>(nameLength + sizeLength + 2);
  std::memcpy(out + at, fileName, nameLength);
  at += nameLength;
  out[at++] = 0;
  std::memcpy(out + at, sizeText, sizeLength);
  at += sizeLength;
  out[at++] = 0;
  return at;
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
    size = size > (kMost - digit) / 10 ? kMost : size * 10 + digit;
  }
  return negative ? -size : size;
}

}  // namespace korvane
