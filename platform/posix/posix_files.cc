#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane {

// A first, plain version: exact names, no 8.3 rules yet.

PosixFiles::~PosixFiles() = default;

FileHandle PosixFiles::OpenRead(const char* path) {
  return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

FileHandle PosixFiles::Create(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

int64_t PosixFiles::Read(FileHandle file, uint8_t* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::read(file, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t PosixFiles::Write(FileHandle file, const uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(file, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool PosixFiles::Close(FileHandle file) { return ::close(file) == 0; }

bool PosixFiles::Remove(const char* path) { return ::unlink(path) == 0; }

bool PosixFiles::FindFirst(const char* pattern, int /*attributes*/, DirEntry& entry) {
  matches_.clear();
  next_ = 0;
  const char* slash = std::strrchr(pattern, '/');
  const std::string dir = slash ? std::string(pattern, slash + 1) : std::string("./");
  const char* glob = slash ? slash + 1 : pattern;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    if (std::strlen(e->d_name) > 12 || ::fnmatch(glob, e->d_name, 0) != 0) continue;
    struct stat st;
    if (::stat((dir + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    DirEntry m;
    std::strcpy(m.name, e->d_name);
    m.size = st.st_size;
    matches_.push_back(m);
  }
  ::closedir(d);
  std::sort(matches_.begin(), matches_.end(),
            [](const DirEntry& a, const DirEntry& b) { return std::strcmp(a.name, b.name) < 0; });
  return FindNext(entry);
}

bool PosixFiles::FindNext(DirEntry& entry) {
  if (next_ >= matches_.size()) return false;
  entry = matches_[next_++];
  return true;
}

int64_t PosixFiles::FreeSpace(const char* directory) {
  struct statvfs st;
  if (::statvfs(directory, &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

}  // namespace korvane
