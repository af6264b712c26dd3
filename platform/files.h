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

/// The file services the server uses, in the shape of the DOS calls.
/// Paths are the server's own texts: an area path followed by a name.
class Files {
 public:
  virtual ~Files() = default;
  /// Opens an existing file for reading, bytes untranslated; kNoFile on failure.
  virtual FileHandle OpenRead(const char* path) = 0;
  /// Creates a new file for writing; never through an existing name. kNoFile on failure.
  virtual FileHandle Create(const char* path) = 0;
  /// Reads up to count bytes; the count read, 0 at the end, -1 on error.
  virtual int64_t Read(FileHandle file, uint8_t* buffer, size_t count) = 0;
  /// Writes count bytes; the count written, -1 on error.
  virtual int64_t Write(FileHandle file, const uint8_t* buffer, size_t count) = 0;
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
};

}  // namespace korvane
