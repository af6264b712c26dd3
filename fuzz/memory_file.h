// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For the fuzz targets: file services that hold one file in memory, so that
// reading a configuration costs no system call.
#include <cstring>
#include <string>

#include "platform/files.h"

namespace korvane::fuzzing {

// Serves OpenRead, Read and Close for one path out of a string, and answers the rest of the Files
// interface with a failure value. There is a single handle and a single read position, so a second
// OpenRead rewinds a read already under way. The count of openings goes up in OpenRead and down in
// Close, which lets a fuzz target test that it is back at 0 after a run.
class MemoryFile : public Files {
 public:
  MemoryFile(std::string path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}
  /// Files opened and not closed.
  int open = 0;

  FileHandle OpenRead(const char* path) override {
    // The path must match character for character; any other name is refused and leaves the count
    // and the position alone.
    if (path_ != path) return kNoFile;
    ++open;
    at_ = 0;
    return kHandle;
  }
  FileHandle Create(const char*) override { return kNoFile; }
  int64_t Read(FileHandle file, uint8_t* buffer, size_t count) override {
    if (file != kHandle) return -1;
    // at_ never passes the size, so the subtraction cannot wrap. With 10 bytes held and at_ at 8,
    // a request for 4 gives 2, and the next gives 0, the end of the file.
    const size_t n = count < bytes_.size() - at_ ? count : bytes_.size() - at_;
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<int64_t>(n);
  }
  int64_t Write(FileHandle, const uint8_t*, size_t) override { return -1; }
  bool Close(FileHandle file) override {
    // Only the handle is compared, so closing twice succeeds and takes the count to -1, which a
    // test for exactly 0 still notices.
    if (file != kHandle) return false;
    --open;
    return true;
  }
  bool Remove(const char*) override { return false; }
  bool FindFirst(const char*, int, DirEntry&) override { return false; }
  bool FindNext(DirEntry&) override { return false; }
  int64_t FreeSpace(const char*) override { return -1; }
  // Reading a configuration needs none of these.
  int64_t Seek(FileHandle, int64_t) override { return -1; }
  FileHandle Duplicate(FileHandle) override { return kNoFile; }
  bool GetFileTime(FileHandle, uint16_t&, uint16_t&) override { return false; }
  bool SetFileTime(FileHandle, uint16_t, uint16_t) override { return false; }
  FileHandle CreateHidden(const char*, const char*, bool& taken) override {
    // Set although the call fails, so that the caller has a defined value to read.
    taken = false;
    return kNoFile;
  }
  FileHandle OpenHidden(const char*, const char*) override { return kNoFile; }
  bool RenameHidden(const char*, const char*, const char*) override { return false; }
  bool MoveIntoPlace(const char*, const char*, bool& taken) override {
    taken = false;
    return false;
  }
  bool RemoveHidden(const char*, const char*) override { return false; }
  bool RemoveHeldHidden(const char*, const char*, FileHandle) override { return false; }
  bool FindFirstHidden(const char*, HiddenEntry&) override { return false; }
  bool FindNextHidden(HiddenEntry&) override { return false; }

 private:
  static constexpr FileHandle kHandle = 3;
  std::string path_;
  std::string bytes_;
  size_t at_ = 0;
};

}  // namespace korvane::fuzzing
