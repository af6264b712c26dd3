// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane {
namespace {

// Serves small reads from a 64 KiB block per descriptor, so the kernel's offset runs ahead of the
// reader. Track registers a descriptor, Read uses up its block before reading more, and Forget
// moves the offset back.
ssize_t ReadSome(int fd, uint8_t* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

// The lookup itself inserts an empty entry; its buffer is allocated at the first small read.
void ReadAhead::Track(int fd) { blocks_[fd]; }

int64_t ReadAhead::Read(int fd, uint8_t* buffer, size_t count) {
  Block& block = blocks_[fd];
  size_t served = 0;
  while (served < count) {
    if (block.at < block.held) {
      const size_t n = std::min(count - served, block.held - block.at);
      std::memcpy(buffer + served, block.bytes.get() + block.at, n);
      block.at += n;
      served += n;
      continue;
    }
    // A request as large as a block goes straight to the caller's buffer.
    if (count - served >= kBlock) {
      const ssize_t n = ReadSome(fd, buffer + served, count - served);
      // Bytes already copied are returned first; the error is not reported with them.
      if (n < 0) return served > 0 ? static_cast<int64_t>(served) : -1;
      return static_cast<int64_t>(served + static_cast<size_t>(n));
    }
    if (!block.bytes) block.bytes = std::make_unique<uint8_t[]>(kBlock);
    const ssize_t n = ReadSome(fd, block.bytes.get(), kBlock);
    if (n < 0) return served > 0 ? static_cast<int64_t>(served) : -1;
    block.at = 0;
    block.held = static_cast<size_t>(n);
    if (n == 0) break;
  }
  return static_cast<int64_t>(served);
}

bool ReadAhead::Forget(int fd) {
  const auto found = blocks_.find(fd);
  if (found == blocks_.end()) return true;
  // With 65536 bytes held and 100 handed out, the offset goes back by 65436.
  const off_t ahead = static_cast<off_t>(found->second.held - found->second.at);
  blocks_.erase(found);
  return ahead == 0 || ::lseek(fd, -ahead, SEEK_CUR) >= 0;
}

}  // namespace korvane
