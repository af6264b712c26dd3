// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/write_behind.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane {
namespace {

// Collects small writes per file in memory and passes them to the descriptor in larger pieces.
// Write fills the block, WriteOut empties it through WriteWhole, which carries on after short or
// interrupted writes, and a failure stays set in the File. Track or Share has to come before
// Write, whose at() throws for an unknown descriptor.
bool WriteWhole(int fd, const uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void WriteBehind::Track(int fd) { files_[fd] = std::make_shared<File>(); }

void WriteBehind::Share(int fd, int copy) {
  const auto found = files_.find(fd);
  if (found != files_.end()) files_[copy] = found->second;
}

bool WriteBehind::WriteOut(File& file) {
  if (file.held > 0 && !file.failed) file.failed = !WriteWhole(file.writer, file.bytes.get(), file.held);
  // Cleared on failure too, so the lost bytes are not sent again.
  file.held = 0;
  return !file.failed;
}

int64_t WriteBehind::Write(int fd, const uint8_t* buffer, size_t count) {
  File& file = *files_.at(fd);
  if (file.failed) return -1;
  // Older bytes go first to keep the order: with 65500 held, 256 more exceed 65536 and send the
  // 65500, while an exact fill stays held.
  if (file.held + count > kBlock && !WriteOut(file)) return -1;
  file.writer = fd;
  // A write as large as a block goes out at once.
  if (count >= kBlock) {
    file.failed = !WriteWhole(fd, buffer, count);
    return file.failed ? -1 : static_cast<int64_t>(count);
  }
  if (!file.bytes) file.bytes = std::make_unique<uint8_t[]>(kBlock);
  std::memcpy(file.bytes.get() + file.held, buffer, count);
  file.held += count;
  return static_cast<int64_t>(count);
}

bool WriteBehind::Flush(int fd) {
  const auto found = files_.find(fd);
  return found == files_.end() || WriteOut(*found->second);
}

void WriteBehind::FlushAll() {
  for (auto& [fd, file] : files_) WriteOut(*file);
}

bool WriteBehind::Forget(int fd) {
  const auto found = files_.find(fd);
  if (found == files_.end()) return true;
  const bool written = WriteOut(*found->second);
  // Comes before the erase, which may free the last reference to the File.
  files_.erase(found);
  return written;
}

}  // namespace korvane
