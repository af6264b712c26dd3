// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/posix/held_directories.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/write_behind.h"

namespace korvane {

/// The file services on a Linux file system, shaped so that an area
/// directory behaves towards a station as a DOS directory would.
///
/// A path is a directory followed by one name. The name starts after the
/// last '/' or '\'; a '\' there only separates (an area path configured as
/// "/srv/files\" is the directory /srv/files).
///
/// Names are 8.3 names (see dos_name.h) and match without regard to letter
/// case; when a directory holds several case variants of one name, the one
/// first in byte order stands for all of them, in lookups and listings alike.
///
/// Only regular files are served. A symbolic link is followed only when it
/// leads to a regular file inside the directory that holds the link (its
/// subdirectories included): a sysop's alias such as LATEST.ZIP works, a
/// link out of the area is not there for a station. Directories, FIFOs,
/// devices and sockets are never opened, so no open can block.
///
/// A hidden file lives in the directory of its 8.3 name as
/// ".korvane~TAG~NAME" (NAME in capitals, so every case variant of a name
/// shares it). A leading dot makes it no 8.3 name: nothing that serves
/// stations can match it. The claim is an flock held by the open file.
///
/// The areas' directories are held open from the start (HoldDirectory):
/// every path in one is looked up, opened, created and listed through its
/// descriptor (the *at calls), so a directory swapped for a link to
/// elsewhere after the start is never followed.
class PosixFiles : public Files {
 public:
  PosixFiles() = default;
  ~PosixFiles() override = default;
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  /// Held directories are reached through their descriptors from then on;
  /// one that cannot be opened now is held once it first can be.
  bool HoldDirectory(const char* directory) override;
  void ReleaseDirectories() override;
  /// What is held, for a station's process to take over across its fork.
  HeldDirectories& Held() { return held_; }

  FileHandle OpenRead(const char* path) override;
  /// The sysop's file: a link is followed wherever it leads (to /etc, say),
  /// as long as it ends in a regular file.
  FileHandle OpenOwnFile(const char* path) override;
  /// Exclusive create with mode 0644; refused when any case variant of the
  /// name exists, whatever it is, and never through a link.
  FileHandle Create(const char* path) override;
  /// Files opened for reading are read ahead in blocks (see read_ahead.h).
  int64_t Read(FileHandle file, uint8_t* buffer, size_t count) override;
  /// Files opened for writing are written in blocks (see write_behind.h):
  /// what is held back goes out before anything that looks at or changes
  /// the file, its offset or any name, and a late failure fails the next
  /// Write and the Close.
  int64_t Write(FileHandle file, const uint8_t* buffer, size_t count) override;
  int64_t StoredSize(FileHandle file) override;
  bool Close(FileHandle file) override;
  /// Deletes the regular file of exactly this name, as Create made it;
  /// never a link, a directory or another case variant.
  bool Remove(const char* path) override;
  /// Lists the served files whose names fit 8.3 and match the pattern with
  /// DOS wildcards, in name order. The attribute mask admits no more than
  /// regular files: a station can name nothing else.
  bool FindFirst(const char* pattern, int attributes, DirEntry& entry) override;
  bool FindNext(DirEntry& entry) override;
  /// Free bytes for an unprivileged writer on the file system that holds the
  /// directory (a path ending in '/' or '\'); -1 when it cannot be told.
  int64_t FreeSpace(const char* directory) override;

  int64_t Seek(FileHandle file, int64_t offset) override;
  FileHandle Duplicate(FileHandle file) override;
  bool GetFileTime(FileHandle file, uint16_t& date, uint16_t& time) override;
  bool SetFileTime(FileHandle file, uint16_t date, uint16_t time) override;

  /// Created unnamed (O_TMPFILE) and claimed before it gets its name, so no
  /// other process ever sees it unclaimed; where the file system cannot do
  /// that, created by name and claimed at once.
  FileHandle CreateHidden(const char* path, const char* tag, bool& taken) override;
  FileHandle OpenHidden(const char* path, const char* tag) override;
  bool RenameHidden(const char* path, const char* from, const char* to) override;
  /// renameat2 with RENAME_NOREPLACE; link then unlink where the file
  /// system lacks it.
  bool MoveIntoPlace(const char* path, const char* tag, bool& taken) override;
  bool RemoveHidden(const char* path, const char* tag) override;
  /// No claim is asked for: the caller holds it. (A claim let go is not
  /// always free at once: a process that looks at this one's descriptors
  /// through /proc holds the open file for a moment.)
  bool RemoveHeldHidden(const char* path, const char* tag, FileHandle held) override;
  bool FindFirstHidden(const char* directory, HiddenEntry& entry) override;
  bool FindNextHidden(HiddenEntry& entry) override;

 private:
  /// A new descriptor of the directory (held or opened now); -1 on failure.
  int DirectoryFd(const std::string& path);

  HeldDirectories held_;
  std::vector<std::string> wanted_;
  ReadAhead readAhead_;
  WriteBehind writeBehind_;
  std::vector<DirEntry> matches_;
  size_t next_ = 0;
  std::vector<HiddenEntry> hidden_;
  size_t nextHidden_ = 0;
};

}  // namespace korvane
