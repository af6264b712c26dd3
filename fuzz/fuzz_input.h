// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For the fuzz targets: reads a fuzz input front to back, one field at a
// time, and gives zeros once it is used up, so every input is a valid one.
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::fuzzing {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ == size_; }
  uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
  /// Up to count bytes, fewer at the end of the input.
  std::string Bytes(size_t count) {
    const size_t n = count < size_ - at_ ? count : size_ - at_;
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return bytes;
  }
  std::string Rest() { return Bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

/// The size of piece i of a stream that the input cuts where its cut bytes
/// say: cut byte i modulo limit, never more than is left; past the cut
/// bytes, all that is left.
inline size_t PieceSize(const std::string& cuts, size_t i, size_t limit, size_t left) {
  const size_t size = i < cuts.size() ? static_cast<uint8_t>(cuts[i]) % limit : left;
  return size < left ? size : left;
}

}  // namespace korvane::fuzzing
