// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/station_input.h"

#include <algorithm>
#include <cstring>

namespace korvane {

void StationInput::Reset(bool dropFirstLf, bool afterCr) {
  held_.clear();
  next_ = 0;
  dropFirstLf_ = dropFirstLf;
  afterCr_ = afterCr;
}

void StationInput::Take(const uint8_t* data, size_t size) {
  if (size > 0 && dropFirstLf_) {
    dropFirstLf_ = false;
    if (data[0] == '\n') {
      ++data;
      --size;
    }
  }
  if (!dropLfAfterCr_) {
    held_.append(reinterpret_cast<const char*>(data), size);
    return;
  }
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && afterCr_) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = data[i] == '\r';
    held_.push_back(static_cast<char>(data[i]));
  }
}

size_t StationInput::Read(uint8_t* data, size_t size) {
  const size_t count = std::min(size, Unread());
  std::memcpy(data, held_.data() + next_, count);
  next_ += count;
  if (next_ == held_.size()) {
    held_.clear();
    next_ = 0;
  } else if (next_ >= limit_) {
    // A reader that never quite catches up would otherwise keep every byte
    // it has read; dropping them once per limit's worth costs little.
    held_.erase(0, next_);
    next_ = 0;
  }
  return count;
}

std::string StationInput::TakeAll() {
  std::string unread = held_.substr(next_);
  held_.clear();
  next_ = 0;
  return unread;
}

}  // namespace korvane
