// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>

namespace korvane {

/// A handle to an open file; kNoFile when none.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

/// Directory search attribute mask: ordinary, read-only, hidden, system and
/// archive files; never directories or volume labels.
constexpr int kSearchFiles = 0x27;

/// One entry of a directory search: an 8.3 name and its size in bytes.
struct DirEntry {
  char name[13] = {};
  int64_t size = 0;
};

/// A hidden file's tag: one to kHiddenTagMax letters, digits, '-' and '.'.
constexpr int kHiddenTagMax = 40;

/// One hidden file of a directory: the 8.3 name it belongs to, its tag, its
/// size and how long ago it was last written.
struct HiddenEntry {
  char name[13] = {};
  char tag[kHiddenTagMax + 1] = {};
  int64_t size = 0;
  int64_t ageSeconds = 0;
};

/// The file services the server uses, in the shape of the DOS calls.
/// Paths are the server's own texts: an area path followed by a name.
class Files {
 public:
  virtual ~Files() = default;
  /// Opens an existing file for reading, bytes untranslated; kNoFile on failure.
  virtual FileHandle OpenRead(const char* path) = 0;
  /// Opens one of the sysop's own files (korvane.cfg, korvane.hlp,
  /// korvane.inf) for reading: as OpenRead, but where a station's file
  /// must stay inside its area, this one may be a link to anywhere.
  virtual FileHandle OpenOwnFile(const char* path) { return OpenRead(path); }
  /// Creates a new file for writing; never through an existing name. kNoFile on failure.
  virtual FileHandle Create(const char* path) = 0;
  /// Reads up to count bytes; the count read, 0 at the end, -1 on error.
  virtual int64_t Read(FileHandle file, uint8_t* buffer, size_t count) = 0;
  /// Writes count bytes; the count written, -1 on error.
  virtual int64_t Write(FileHandle file, const uint8_t* buffer, size_t count) = 0;
  /// The bytes the file holds as stored, once what is held back for it has
  /// been written out (or failed to be); -1 when unknown.
  virtual int64_t StoredSize(FileHandle /*file*/) { return -1; }
  /// Closes the file; false when the close failed.
  virtual bool Close(FileHandle file) = 0;
  /// Deletes the file; false when it could not be deleted.
  virtual bool Remove(const char* path) = 0;
  /// Starts a directory search for a path pattern (wildcards in the last
  /// component); false when nothing matches. One search at a time.
  virtual bool FindFirst(const char* pattern, int attributes, DirEntry& entry) = 0;
  /// The next match of the search; false when there is none.
  virtual bool FindNext(DirEntry& entry) = 0;
  /// Free bytes on the file system that holds the directory; -1 when unknown.
  virtual int64_t FreeSpace(const char* directory) = 0;
  /// Keeps a directory (an area's path) open from now on: every path in it
  /// reaches that very directory, also once its name leads elsewhere (a
  /// directory swapped for a link). False when it cannot be opened now.
  virtual bool HoldDirectory(const char* directory) {
    (void)directory;
    return true;
  }
  /// Lets go of every directory held, so that a reload holds them anew.
  virtual void ReleaseDirectories() {}

  /// Moves the file position to offset bytes from the start; the new
  /// position, -1 on error.
  virtual int64_t Seek(FileHandle file, int64_t offset) = 0;
  /// A second handle to the same open file, sharing its position and its
  /// claim (below); kNoFile on failure.
  virtual FileHandle Duplicate(FileHandle file) = 0;
  /// The file's time of last change as a DOS date word and time word (local
  /// time); false when it cannot be told or does not fit DOS's range.
  virtual bool GetFileTime(FileHandle file, uint16_t& date, uint16_t& time) = 0;
  /// Sets the time of last change; the file is written no more after it.
  virtual bool SetFileTime(FileHandle file, uint16_t date, uint16_t time) = 0;

  // Hidden files: the server's own files beside an area's files, each
  // belonging to an 8.3 path (as Create takes it) and told apart by a tag.
  // No call above lists, finds, opens or removes them, so a station never
  // sees one. A hidden file is claimed while a handle to it is open, also
  // by another process; a claimed one is never removed.

  /// Creates the hidden file exclusively, for reading and writing, claimed.
  /// Refused like Create for a path that Create would refuse; kNoFile with
  /// taken set when the hidden file exists already or OpenRead would find
  /// the path.
  virtual FileHandle CreateHidden(const char* path, const char* tag, bool& taken) = 0;
  /// Opens an existing hidden file for reading and writing, claimed; kNoFile
  /// when it is missing or claimed by another handle.
  virtual FileHandle OpenHidden(const char* path, const char* tag) = 0;
  /// Gives a hidden file another tag, never replacing one; false on failure.
  virtual bool RenameHidden(const char* path, const char* from, const char* to) = 0;
  /// Moves the hidden file into place under path's name, never replacing a
  /// file: false, with taken set, when the name (any case variant) exists.
  virtual bool MoveIntoPlace(const char* path, const char* tag, bool& taken) = 0;
  /// Deletes the hidden file unless it is claimed; false when it is not gone.
  virtual bool RemoveHidden(const char* path, const char* tag) = 0;
  /// Deletes the hidden file that held, an open handle to it, claims: how
  /// the claim's owner removes its own file before it lets go of it (a
  /// claim let go may still hold for a moment). False when the name no
  /// longer leads to that file. The handle stays open.
  virtual bool RemoveHeldHidden(const char* path, const char* tag, FileHandle held) = 0;
  /// Starts a listing of the hidden files of a directory (a path ending in
  /// its separator); false when there are none. One listing at a time;
  /// removing what it lists does not disturb it.
  virtual bool FindFirstHidden(const char* directory, HiddenEntry& entry) = 0;
  virtual bool FindNextHidden(HiddenEntry& entry) = 0;
};

}  // namespace korvane
