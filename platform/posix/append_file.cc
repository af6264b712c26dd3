// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane {
namespace {

std::string CannotOpen(const std::string& path) {
  return "cannot open " + path + " for appending: " + std::strerror(errno);
}

// The directory a file would be created in.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool CanAppend(const std::string& path, std::string& error) {
  // An existing file is opened, which changes nothing; a new one would be
  // created, so only its directory is asked.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == ENOENT) {
    struct stat st;
    const std::string directory = DirectoryOf(path);
    if (::stat(directory.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) errno = ENOTDIR;
    if (errno != ENOTDIR && ::access(directory.c_str(), W_OK | X_OK) == 0) return true;
  }
  error = CannotOpen(path);
  return false;
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool AppendFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (Reopen()) return true;
  error = CannotOpen(path);
  return false;
}

bool AppendFile::Reopen() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

// One stat per line: lines come a few a minute at most.
bool AppendFile::StillThere() const {
  struct stat byName, open;
  if (::stat(path_.c_str(), &byName) != 0 || ::fstat(fd_, &open) != 0) return false;
  return byName.st_dev == open.st_dev && byName.st_ino == open.st_ino;
}

bool AppendFile::Append(std::string_view line) {
  if (path_.empty()) return false;
  const bool written = Write(line);
  if (written == failing_ && tell_) {
    tell_(written ? path_ + " is written again"
                  : "cannot write " + path_ + ": " + std::strerror(errno) + "; lines are lost until it can be");
  }
  failing_ = !written;
  return written;
}

bool AppendFile::Write(std::string_view line) {
  if ((fd_ < 0 || !StillThere()) && !Reopen()) return false;
  std::string text(line);
  text += '\n';
  // One write, so that lines of two writers never interleave inside a line.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace korvane
