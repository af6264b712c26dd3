// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sim/sim_clock.h"

namespace korvane::sim {

/// File services over another Files (the real ones over a temporary
/// directory) with faults to inject: a full disk, a failing write or read.
class SimFiles : public Files {
 public:
  explicit SimFiles(Files& base) : base_(base) {}

  // Driving API.
  /// Free space reported for every directory; -1 asks the base.
  int64_t freeSpace = -1;
  /// Writes fail once this many bytes have been written in all; -1 never.
  int64_t failWritesAfter = -1;
  /// Reads fail once this many bytes have been read in all; -1 never.
  int64_t failReadsAfter = -1;
  /// Closes close the file but report failure.
  bool failCloses = false;
  /// Creates fail as on a full directory or a write-protected disk.
  bool failCreates = false;
  /// Fails the operation of this number, counting every call of every
  /// kind from 1, as the disk would: nothing done and the call's failure
  /// value (a failed close still releases the handle); 0 fails none.
  int failOperation = 0;
  /// The kind of every call so far ("Read", "FindNext", ...), in order.
  std::vector<std::string> operations;
  /// Files opened or created and not yet closed.
  int OpenCount() const { return static_cast<int>(open_.size()); }
  int64_t written = 0;
  int64_t read = 0;
  /// When set, hidden files age on this clock: from their creation, the
  /// close of a handle to them or a new tag, as a real file's time of last
  /// change would follow.
  const SimClock* agingClock = nullptr;
  /// The directories held, in the order they were asked for.
  std::vector<std::string> held;
  /// Runs before a hidden file is moved into place, so that a test can make
  /// the name appear meanwhile.
  std::function<void()> beforeMoveIntoPlace;

  FileHandle OpenRead(const char* path) override;
  FileHandle OpenOwnFile(const char* path) override;
  FileHandle Create(const char* path) override;
  int64_t Read(FileHandle file, uint8_t* buffer, size_t count) override;
  int64_t Write(FileHandle file, const uint8_t* buffer, size_t count) override;
  /// A look, not an operation of the disk: never failed, not counted.
  int64_t StoredSize(FileHandle file) override { return base_.StoredSize(file); }
  bool Close(FileHandle file) override;
  bool Remove(const char* path) override;
  bool FindFirst(const char* pattern, int attributes, DirEntry& entry) override;
  bool FindNext(DirEntry& entry) override;
  int64_t FreeSpace(const char* directory) override;
  /// Kept in held, not passed on: the simulated areas stay reached by their
  /// paths and hold no descriptor. No operation of the disk, not counted.
  bool HoldDirectory(const char* directory) override {
    held.emplace_back(directory);
    return true;
  }
  void ReleaseDirectories() override { held.clear(); }
  int64_t Seek(FileHandle file, int64_t offset) override;
  FileHandle Duplicate(FileHandle file) override;
  bool GetFileTime(FileHandle file, uint16_t& date, uint16_t& time) override;
  bool SetFileTime(FileHandle file, uint16_t date, uint16_t time) override;
  FileHandle CreateHidden(const char* path, const char* tag, bool& taken) override;
  FileHandle OpenHidden(const char* path, const char* tag) override;
  bool RenameHidden(const char* path, const char* from, const char* to) override;
  bool MoveIntoPlace(const char* path, const char* tag, bool& taken) override;
  bool RemoveHidden(const char* path, const char* tag) override;
  bool RemoveHeldHidden(const char* path, const char* tag, FileHandle held) override;
  bool FindFirstHidden(const char* directory, HiddenEntry& entry) override;
  bool FindNextHidden(HiddenEntry& entry) override;

 private:
  /// Counts a call; true when it is the one to fail.
  bool Fails(const char* kind);
  void Stamp(const std::string& key);
  void AgeOnTheClock(HiddenEntry& entry);

  Files& base_;
  std::set<FileHandle> open_;
  std::string hiddenDirectory_;
  std::map<FileHandle, std::string> hiddenHandles_;
  std::map<std::string, uint64_t> stamps_;
};

/// A temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// The directory, ending in '/'.
  const std::string& Path() const { return path_; }
  /// Writes a file (relative name) with the given bytes.
  void Write(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

/// The process's open file descriptors, to see that nothing stays open.
int OpenDescriptors();
/// The entries of a directory, besides . and ..
int EntriesIn(const std::string& directory);

}  // namespace korvane::sim
