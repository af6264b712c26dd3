// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/tcp/login_line.h"

namespace korvane {

size_t LoginLine::Feed(const uint8_t* data, size_t size) {
  if (state_ != State::kCollecting) return 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (byte == '\r' || byte == '\n') {
      if (line_.empty()) continue;
      state_ = ParseStationCall(line_, call_) ? State::kDone : State::kBad;
      endedWithCr_ = byte == '\r';
      return i + 1;
    }
    // Tested after the line end, so a line of exactly 64 bytes still reaches the parser; the 65th
    // byte is not used and makes the line bad.
    if (line_.size() == kMaxLine) {
      state_ = State::kBad;
      return i;
    }
    line_.push_back(static_cast<char>(byte));
  }
  return size;
}

}  // namespace korvane
