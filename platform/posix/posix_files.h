#pragma once
#include <dirent.h>

#include <string>
#include <vector>

#include "platform/files.h"

namespace korvane {

/// The file services on a Linux file system.
class PosixFiles : public Files {
 public:
  PosixFiles() = default;
  ~PosixFiles() override;
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  FileHandle OpenRead(const char* path) override;
  FileHandle Create(const char* path) override;
  int64_t Read(FileHandle file, uint8_t* buffer, size_t count) override;
  int64_t Write(FileHandle file, const uint8_t* buffer, size_t count) override;
  bool Close(FileHandle file) override;
  bool Remove(const char* path) override;
  bool FindFirst(const char* pattern, int attributes, DirEntry& entry) override;
  bool FindNext(DirEntry& entry) override;
  int64_t FreeSpace(const char* directory) override;

 private:
  std::vector<DirEntry> matches_;
  size_t next_ = 0;
};

}  // namespace korvane
