// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_frame.h"

#include <cstring>

namespace korvane {
namespace {

// Field offsets of the header; all multi-byte fields little-endian.
constexpr size_t kPortOffset = 0;
constexpr size_t kKindOffset = 4;
constexpr size_t kPidOffset = 6;
constexpr size_t kCallFromOffset = 8;
constexpr size_t kCallToOffset = 18;
constexpr size_t kDataLenOffset = 28;

// Copies at most 9 characters and writes no NUL itself. The field must already be zero, as
// EncodeAgwFrame leaves it, so that its tenth byte ends the text and short calls are padded.
void PutCall(std::string& out, size_t offset, const std::string& call) {
  const size_t n = call.size() < kAgwCallField - 1 ? call.size() : kAgwCallField - 1;
  std::memcpy(&out[offset], call.data(), n);
}

// Stops at kAgwCallField, because a field filled to its last byte has no NUL and reading on would
// run into the next field.
std::string GetCall(const char* field) {
  size_t n = 0;
  while (n < kAgwCallField && field[n] != '\0') ++n;
  return std::string(field, n);
}

void PutLe32(std::string& out, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetLe32(const char* p) {
  uint32_t value = 0;
  // The cast through uint8_t keeps a byte such as 0xAB from being sign-extended and setting all
  // the higher bits.
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return value;
}

}  // namespace

std::string EncodeAgwFrame(const AgwFrame& frame) {
  std::string out(kAgwHeaderSize, '\0');
  out[kPortOffset] = static_cast<char>(frame.port);
  out[kKindOffset] = frame.kind;
  out[kPidOffset] = static_cast<char>(frame.pid);
  PutCall(out, kCallFromOffset, frame.callFrom);
  PutCall(out, kCallToOffset, frame.callTo);
  PutLe32(out, kDataLenOffset, static_cast<uint32_t>(frame.data.size()));
  out += frame.data;
  return out;
}

void AgwFrameReader::Feed(const char* bytes, size_t count) {
  // Drop what was taken before so a stream that never drains cannot grow the buffer.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes, count);
}

// Writes to frame only when it returns kFrame. The other results consume nothing, so a broken
// header gives kBroken again until Clear().
AgwFrameReader::Result AgwFrameReader::Next(AgwFrame& frame) {
  if (Pending() < kAgwHeaderSize) return Result::kNeedMore;
  const char* header = buffer_.data() + start_;
  const uint32_t length = GetLe32(header + kDataLenOffset);
  // Tested before the wait for data, or a huge length would have the reader buffer on and on.
  if (length > kAgwMaxDataLen) return Result::kBroken;
  if (Pending() < kAgwHeaderSize + length) return Result::kNeedMore;
  frame.port = static_cast<uint8_t>(header[kPortOffset]);
  frame.kind = header[kKindOffset];
  frame.pid = static_cast<uint8_t>(header[kPidOffset]);
  frame.callFrom = GetCall(header + kCallFromOffset);
  frame.callTo = GetCall(header + kCallToOffset);
  frame.data.assign(header + kAgwHeaderSize, length);
  // Only the start moves here; the bytes themselves go in the next Feed() or in Clear().
  start_ += kAgwHeaderSize + length;
  if (start_ == buffer_.size()) Clear();
  return Result::kFrame;
}

void AgwFrameReader::Clear() {
  buffer_.clear();
  start_ = 0;
}

}  // namespace korvane
