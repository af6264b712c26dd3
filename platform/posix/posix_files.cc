// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/posix/dos_name.h"
#include "platform/posix/dos_time.h"
#include "platform/posix/hidden_name.h"

namespace korvane {
namespace {

struct Place {
  std::string directory;
  std::string name;
};

// The name follows the last separator. A '\' before it only separates, so
// it is dropped from the directory; a '/' stays. No separator at all means
// the current directory.
Place SplitPath(const char* path) {
  const std::string_view text(path);
  const size_t last = text.find_last_of("/\\");
  if (last == std::string_view::npos) return {".", std::string(text)};
  const size_t kept = text[last] == '/' ? last + 1 : last;
  // Each part is built once: assigning into a string cut from another sets
  // off GCC 12's -Wrestrict false positive inside std::string.
  return {kept == 0 ? std::string("/") : std::string(text.substr(0, kept)), std::string(text.substr(last + 1))};
}

// An open directory, closed on the way out of every operation.
class Directory {
 public:
  /// fd: the directory open, or -1; path: the text it was opened by.
  Directory(int fd, const std::string& path) : fd_(fd) {
    if (fd_ >= 0) real_ = RealPath(fd_, path);
  }
  ~Directory() {
    if (fd_ >= 0) ::close(fd_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  bool Ok() const { return fd_ >= 0 && !real_.empty(); }
  int Fd() const { return fd_; }
  /// The directory with every link resolved.
  const std::string& Real() const { return real_; }

  /// The names of all its entries.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      ::close(copy);
      return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
  }

  /// Where an open file really is; empty when that cannot be told.
  static std::string RealPathOfFd(int fd) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n <= 0 || link[0] != '/') return std::string();
    return std::string(link, static_cast<size_t>(n));
  }

 private:
  static std::string RealPath(int fd, const std::string& path) {
    std::string real = RealPathOfFd(fd);
    if (!real.empty()) return real;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
  }

  int fd_;
  std::string real_;
};

bool Beneath(const std::string& path, const std::string& root) {
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// What a station finds under an entry: a regular file, or a link that ends
// in a regular file inside the directory. The stat is that of the file.
std::optional<struct stat> Served(const Directory& dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return st;
  if (!S_ISLNK(st.st_mode)) return std::nullopt;
  char resolved[PATH_MAX];
  const std::string link = dir.Real() + "/" + name;
  if (::realpath(link.c_str(), resolved) == nullptr) return std::nullopt;
  if (!Beneath(resolved, dir.Real())) return std::nullopt;
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st;
}

bool SameNameAnyCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && DosUpper(a) == DosUpper(b);
}

// The entry that stands for a name: of its served case variants, the one
// first in byte order.
std::optional<std::string> ServedVariant(const Directory& dir, const std::string& name) {
  std::optional<std::string> best;
  for (const std::string& entry : dir.Names()) {
    if (!SameNameAnyCase(entry, name) || !IsStoredDosName(entry)) continue;
    if (best && *best < entry) continue;
    if (Served(dir, entry)) best = entry;
  }
  return best;
}

bool AnyVariantExists(const Directory& dir, const std::string& name) {
  const std::vector<std::string> names = dir.Names();
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& entry) { return SameNameAnyCase(entry, name); });
}

// Opens a served entry. The checks before the open keep it away from FIFOs
// and devices; the checks after it catch an entry swapped in between.
FileHandle OpenServed(const Directory& dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kNoFile;
  const bool link = S_ISLNK(st.st_mode);
  if (link && !Served(dir, name)) return kNoFile;
  if (!link && !S_ISREG(st.st_mode)) return kNoFile;
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW);
  const int fd = ::openat(dir.Fd(), name.c_str(), flags);
  if (fd < 0) return kNoFile;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Without /proc a link's end cannot be checked once open: refused then.
  if (ok && link) ok = Beneath(Directory::RealPathOfFd(fd), dir.Real());
  if (!ok) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

bool NameOrder(const DirEntry& a, const DirEntry& b) {
  const std::string ua = DosUpper(a.name), ub = DosUpper(b.name);
  if (ua != ub) return ua < ub;
  return std::strcmp(a.name, b.name) < 0;
}

bool SameEntryName(const DirEntry& a, const DirEntry& b) {
  return SameNameAnyCase(a.name, b.name);
}

// The directory and the on-disk name of a hidden file; nothing when the
// path or the tag is not one a hidden file can have.
struct HiddenPlace {
  std::string directory;
  std::string name;    // the 8.3 name it belongs to, as Create would store it
  std::string hidden;  // its own name on disk
};

std::optional<HiddenPlace> PlaceHidden(const char* path, const char* tag) {
  const Place place = SplitPath(path);
  const std::optional<std::string> name = CanonicalDosName(place.name);
  if (!name) return std::nullopt;
  const std::optional<std::string> hidden = HiddenName(*name, tag);
  if (!hidden) return std::nullopt;
  return HiddenPlace{place.directory, *name, *hidden};
}

bool Claim(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool IsRegularEntry(const Directory& dir, const std::string& name, struct stat& st) {
  return ::fstatat(dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The entry is the very file open as fd.
bool NamesFile(const Directory& dir, const std::string& name, int fd) {
  struct stat opened, named;
  return ::fstat(fd, &opened) == 0 && IsRegularEntry(dir, name, named) && opened.st_ino == named.st_ino &&
         opened.st_dev == named.st_dev;
}

// Opens a regular hidden entry, never through a link, and claims it.
int OpenClaimed(const Directory& dir, const std::string& hidden, int access) {
  const int fd = ::openat(dir.Fd(), hidden.c_str(),
                          access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Claim(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An unnamed file, claimed, then linked in under its name: EEXIST when the
// name is taken. -1 with errno EOPNOTSUPP when the file system cannot.
int CreateUnnamed(const Directory& dir, const std::string& hidden) {
  const int fd = ::openat(dir.Fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (!Claim(fd) || ::linkat(AT_FDCWD, proc.c_str(), dir.Fd(), hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error == EEXIST ? EEXIST : EOPNOTSUPP;
    return -1;
  }
  return fd;
}

int CreateNamed(const Directory& dir, const std::string& hidden) {
  const int fd = ::openat(dir.Fd(), hidden.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  Claim(fd);
  return fd;
}

// A rename that never replaces; link then unlink where renameat2 cannot.
bool RenameNoReplace(const Directory& dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir.Fd(), from.c_str(), dir.Fd(), to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(dir.Fd(), from.c_str(), dir.Fd(), to.c_str(), 0) != 0) return false;
  ::unlinkat(dir.Fd(), from.c_str(), 0);
  return true;
}

}  // namespace

bool PosixFiles::HoldDirectory(const char* directory) {
  const std::string path = SplitPath(directory).directory;
  if (held_.Hold(path)) return true;
  if (std::find(wanted_.begin(), wanted_.end(), path) == wanted_.end()) wanted_.push_back(path);
  return false;
}

void PosixFiles::ReleaseDirectories() {
  held_.Release();
  wanted_.clear();
}

// A directory that could not be held at the start is held from its first
// use on; one that is held is reached only through what is held. Each use
// opens it anew through the held one ("." names the directory itself, never
// its name): a copy of the held descriptor would share its reading position
// with every station's process, and their listings would spoil each other.
int PosixFiles::DirectoryFd(const std::string& path) {
  if (held_.Find(path) < 0 && std::find(wanted_.begin(), wanted_.end(), path) != wanted_.end()) {
    held_.Hold(path);
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
  const int held = held_.Find(path);
  if (held >= 0) return ::openat(held, ".", kFlags);
  return ::open(path.c_str(), kFlags);
}

FileHandle PosixFiles::OpenRead(const char* path) {
  writeBehind_.FlushAll();
  const Place place = SplitPath(path);
  const std::optional<std::string> name = CanonicalDosName(place.name);
  if (!name) return kNoFile;
  const Directory dir(DirectoryFd(place.directory), place.directory);
  if (!dir.Ok()) return kNoFile;
  const std::optional<std::string> entry = ServedVariant(dir, *name);
  const FileHandle file = entry ? OpenServed(dir, *entry) : kNoFile;
  if (file != kNoFile) readAhead_.Track(file);
  return file;
}

FileHandle PosixFiles::OpenOwnFile(const char* path) {
  writeBehind_.FlushAll();
  const Place place = SplitPath(path);
  const std::optional<std::string> name = CanonicalDosName(place.name);
  if (!name) return kNoFile;
  const Directory dir(DirectoryFd(place.directory), place.directory);
  if (!dir.Ok()) return kNoFile;
  // The case variant first in byte order that ends in a regular file.
  std::optional<std::string> best;
  for (const std::string& entry : dir.Names()) {
    if (!SameNameAnyCase(entry, *name) || (best && *best < entry)) continue;
    struct stat st;
    if (::fstatat(dir.Fd(), entry.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) best = entry;
  }
  if (!best) return kNoFile;
  const int fd = ::openat(dir.Fd(), best->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  // Swapped for something else between the look and the open: not taken.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNoFile;
  }
  readAhead_.Track(fd);
  return fd;
}

FileHandle PosixFiles::Create(const char* path) {
  writeBehind_.FlushAll();
  const Place place = SplitPath(path);
  const std::optional<std::string> name = CanonicalDosName(place.name);
  if (!name) return kNoFile;
  const Directory dir(DirectoryFd(place.directory), place.directory);
  if (!dir.Ok() || AnyVariantExists(dir, *name)) return kNoFile;
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  const int fd = ::openat(dir.Fd(), name->c_str(), flags, 0644);
  if (fd < 0) return kNoFile;
  writeBehind_.Track(fd);
  return fd;
}

int64_t PosixFiles::Read(FileHandle file, uint8_t* buffer, size_t count) {
  if (!writeBehind_.Flush(file)) return -1;
  if (readAhead_.Tracks(file)) return readAhead_.Read(file, buffer, count);
  ssize_t n;
  do {
    n = ::read(file, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : n;
}

int64_t PosixFiles::Write(FileHandle file, const uint8_t* buffer, size_t count) {
  if (writeBehind_.Tracks(file)) return writeBehind_.Write(file, buffer, count);
  if (!readAhead_.Forget(file)) return -1;
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(file, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t PosixFiles::StoredSize(FileHandle file) {
  writeBehind_.Flush(file);
  struct stat st;
  return ::fstat(file, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// On Linux the descriptor is gone after close even when it reports EINTR.
// A write held back that failed on the way out fails the close.
bool PosixFiles::Close(FileHandle file) {
  const bool written = writeBehind_.Forget(file);
  readAhead_.Forget(file);
  const bool closed = ::close(file) == 0 || errno == EINTR;
  return written && closed;
}

bool PosixFiles::Remove(const char* path) {
  writeBehind_.FlushAll();
  const Place place = SplitPath(path);
  const std::optional<std::string> name = CanonicalDosName(place.name);
  if (!name) return false;
  const Directory dir(DirectoryFd(place.directory), place.directory);
  struct stat st;
  if (!dir.Ok() || ::fstatat(dir.Fd(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return false;
  }
  return ::unlinkat(dir.Fd(), name->c_str(), 0) == 0;
}

bool PosixFiles::FindFirst(const char* pattern, int /*attributes*/, DirEntry& entry) {
  writeBehind_.FlushAll();
  matches_.clear();
  next_ = 0;
  const Place place = SplitPath(pattern);
  if (!IsDosPattern(place.name)) return false;
  const Directory dir(DirectoryFd(place.directory), place.directory);
  if (!dir.Ok()) return false;
  for (const std::string& name : dir.Names()) {
    if (!IsStoredDosName(name) || !DosPatternMatches(place.name, name)) continue;
    const std::optional<struct stat> st = Served(dir, name);
    if (!st) continue;
    DirEntry match;
    std::memcpy(match.name, name.c_str(), name.size() + 1);
    match.size = st->st_size;
    matches_.push_back(match);
  }
  std::sort(matches_.begin(), matches_.end(), NameOrder);
  matches_.erase(std::unique(matches_.begin(), matches_.end(), SameEntryName), matches_.end());
  return FindNext(entry);
}

bool PosixFiles::FindNext(DirEntry& entry) {
  if (next_ >= matches_.size()) return false;
  entry = matches_[next_++];
  return true;
}

int64_t PosixFiles::FreeSpace(const char* directory) {
  writeBehind_.FlushAll();
  const Place place = SplitPath(directory);
  const std::string where = place.name.empty() ? place.directory : std::string(directory);
  struct statvfs st;
  const int held = held_.Find(where);
  if ((held >= 0 ? ::fstatvfs(held, &st) : ::statvfs(where.c_str(), &st)) != 0) return -1;
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  const uint64_t unit = st.f_frsize, count = st.f_bavail;
  if (unit != 0 && count > static_cast<uint64_t>(kMost) / unit) return kMost;
  return static_cast<int64_t>(count * unit);
}

}  // namespace korvane

namespace korvane {

int64_t PosixFiles::Seek(FileHandle file, int64_t offset) {
  if (offset < 0 || !writeBehind_.Flush(file)) return -1;
  const bool readingAhead = readAhead_.Tracks(file);
  readAhead_.Forget(file);
  if (readingAhead) readAhead_.Track(file);
  const off_t at = ::lseek(file, static_cast<off_t>(offset), SEEK_SET);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

// The copy shares the file offset, so neither is read ahead from then on,
// and writes held back through either are held for both.
FileHandle PosixFiles::Duplicate(FileHandle file) {
  if (!readAhead_.Forget(file) || !writeBehind_.Flush(file)) return kNoFile;
  const int copy = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return kNoFile;
  writeBehind_.Share(file, copy);
  return copy;
}

bool PosixFiles::GetFileTime(FileHandle file, uint16_t& date, uint16_t& time) {
  struct stat st;
  return writeBehind_.Flush(file) && ::fstat(file, &st) == 0 && ToDosTime(st.st_mtime, date, time);
}

bool PosixFiles::SetFileTime(FileHandle file, uint16_t date, uint16_t time) {
  time_t when;
  // The time goes on after the last byte, or a later write out would move it.
  if (!FromDosTime(date, time, when) || !writeBehind_.Flush(file)) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  return ::futimens(file, times) == 0;
}

FileHandle PosixFiles::CreateHidden(const char* path, const char* tag, bool& taken) {
  writeBehind_.FlushAll();
  taken = false;
  const std::optional<HiddenPlace> place = PlaceHidden(path, tag);
  if (!place) return kNoFile;
  const Directory dir(DirectoryFd(place->directory), place->directory);
  if (!dir.Ok()) return kNoFile;
  if (AnyVariantExists(dir, place->name)) {
    taken = ServedVariant(dir, place->name).has_value();
    return kNoFile;
  }
  int fd = CreateUnnamed(dir, place->hidden);
  if (fd < 0 && errno == EOPNOTSUPP) fd = CreateNamed(dir, place->hidden);
  if (fd < 0) {
    taken = errno == EEXIST;
    return kNoFile;
  }
  writeBehind_.Track(fd);
  return fd;
}

FileHandle PosixFiles::OpenHidden(const char* path, const char* tag) {
  writeBehind_.FlushAll();
  const std::optional<HiddenPlace> place = PlaceHidden(path, tag);
  if (!place) return kNoFile;
  const Directory dir(DirectoryFd(place->directory), place->directory);
  if (!dir.Ok()) return kNoFile;
  const int fd = OpenClaimed(dir, place->hidden, O_RDWR);
  if (fd < 0) return kNoFile;
  writeBehind_.Track(fd);
  return fd;
}

bool PosixFiles::RenameHidden(const char* path, const char* from, const char* to) {
  writeBehind_.FlushAll();
  const std::optional<HiddenPlace> was = PlaceHidden(path, from);
  const std::optional<HiddenPlace> will = PlaceHidden(path, to);
  if (!was || !will) return false;
  const Directory dir(DirectoryFd(was->directory), was->directory);
  struct stat st;
  return dir.Ok() && IsRegularEntry(dir, was->hidden, st) &&
         RenameNoReplace(dir, was->hidden, will->hidden);
}

bool PosixFiles::MoveIntoPlace(const char* path, const char* tag, bool& taken) {
  writeBehind_.FlushAll();
  taken = false;
  const std::optional<HiddenPlace> place = PlaceHidden(path, tag);
  if (!place) return false;
  const Directory dir(DirectoryFd(place->directory), place->directory);
  struct stat st;
  if (!dir.Ok() || !IsRegularEntry(dir, place->hidden, st)) return false;
  if (AnyVariantExists(dir, place->name)) {
    taken = true;
    return false;
  }
  if (RenameNoReplace(dir, place->hidden, place->name)) return true;
  taken = errno == EEXIST;
  return false;
}

bool PosixFiles::RemoveHidden(const char* path, const char* tag) {
  writeBehind_.FlushAll();
  const std::optional<HiddenPlace> place = PlaceHidden(path, tag);
  if (!place) return false;
  const Directory dir(DirectoryFd(place->directory), place->directory);
  if (!dir.Ok()) return false;
  // The claim is taken first, so a file in use is never removed.
  const int fd = OpenClaimed(dir, place->hidden, O_RDONLY);
  if (fd < 0) return false;
  const bool removed = NamesFile(dir, place->hidden, fd) && ::unlinkat(dir.Fd(), place->hidden.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}

bool PosixFiles::RemoveHeldHidden(const char* path, const char* tag, FileHandle held) {
  writeBehind_.FlushAll();
  const std::optional<HiddenPlace> place = PlaceHidden(path, tag);
  if (!place) return false;
  const Directory dir(DirectoryFd(place->directory), place->directory);
  return dir.Ok() && NamesFile(dir, place->hidden, held) && ::unlinkat(dir.Fd(), place->hidden.c_str(), 0) == 0;
}

bool PosixFiles::FindFirstHidden(const char* directory, HiddenEntry& entry) {
  writeBehind_.FlushAll();
  hidden_.clear();
  nextHidden_ = 0;
  const Directory dir(DirectoryFd(SplitPath(directory).directory), SplitPath(directory).directory);
  if (!dir.Ok()) return false;
  const time_t now = ::time(nullptr);
  for (const std::string& onDisk : dir.Names()) {
    HiddenEntry found;
    struct stat st;
    if (!ParseHiddenName(onDisk, found.name, found.tag) || !IsRegularEntry(dir, onDisk, st)) continue;
    found.size = st.st_size;
    found.ageSeconds = now > st.st_mtime ? static_cast<int64_t>(now - st.st_mtime) : 0;
    hidden_.push_back(found);
  }
  std::sort(hidden_.begin(), hidden_.end(), [](const HiddenEntry& a, const HiddenEntry& b) {
    const int byName = std::strcmp(a.name, b.name);
    return byName != 0 ? byName < 0 : std::strcmp(a.tag, b.tag) < 0;
  });
  return FindNextHidden(entry);
}

bool PosixFiles::FindNextHidden(HiddenEntry& entry) {
  if (nextHidden_ >= hidden_.size()) return false;
  entry = hidden_[nextHidden_++];
  return true;
}

}  // namespace korvane
