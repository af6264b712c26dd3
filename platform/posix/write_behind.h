// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace korvane {

/// Writes to files opened for writing, held back in a block and written
/// out a block at a time, so an upload that stores one packet's bytes at a
/// time costs a system call per block, not per packet.
///
/// The owner writes the held bytes out (Flush) before anything that looks
/// at or changes the file or its offset. A write out that fails fails the
/// file for good: its next Write, Flush and Forget all report it, so a
/// failure found late still reaches whoever wrote.
///
/// Descriptors that share one file offset (a duplicate and its original)
/// share one block.
class WriteBehind {
 public:
  static constexpr size_t kBlock = 64 * 1024;

  void Track(int fd);
  bool Tracks(int fd) const { return files_.count(fd) != 0; }
  /// copy duplicates the tracked fd: from now on they share what is held.
  void Share(int fd, int copy);
  /// All count bytes taken (held or written), or -1 when they, or any held
  /// before them for this file, could not be written.
  int64_t Write(int fd, const uint8_t* buffer, size_t count);
  /// Writes out what is held for fd's file; false when that or an earlier
  /// write to the file failed. True for a descriptor not tracked.
  bool Flush(int fd);
  /// Flush for every tracked file.
  void FlushAll();
  /// Flush, then stops tracking fd (before its close); false when a write
  /// to its file failed at any time.
  bool Forget(int fd);

 private:
  struct File {
    std::unique_ptr<uint8_t[]> bytes;
    size_t held = 0;
    // The descriptor the held bytes go out through; any that shares the
    // offset will do, and it stays open while bytes are held.
    int writer = -1;
    bool failed = false;
  };

  static bool WriteOut(File& file);

  std::unordered_map<int, std::shared_ptr<File>> files_;
};

}  // namespace korvane
