// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace korvane {

/// Reads of files opened for reading, served from blocks read ahead, so a
/// download that asks for one packet's bytes at a time costs a system call
/// per block, not per packet. What a reader gets is what plain reads of
/// the descriptor would give; a short count still means the end of the file.
///
/// Only descriptors it was told to track are read ahead, and each only
/// while no other descriptor shares its file offset.
class ReadAhead {
 public:
  static constexpr size_t kBlock = 64 * 1024;

  void Track(int fd);
  bool Tracks(int fd) const { return blocks_.count(fd) != 0; }
  /// Like read(2) on a tracked descriptor: -1 on an error before any byte.
  int64_t Read(int fd, uint8_t* buffer, size_t count);
  /// Puts the descriptor's offset back where its reader stands, throws the
  /// block away and stops reading ahead: for a seek, a write, a duplicate
  /// (which shares the offset) or a close. False when the offset cannot be
  /// put back.
  bool Forget(int fd);

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t at = 0;
    size_t held = 0;
  };

  std::unordered_map<int, Block> blocks_;
};

}  // namespace korvane
