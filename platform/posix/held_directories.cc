// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/held_directories.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvane {

bool HeldDirectories::Hold(const std::string& path) {
  if (Find(path) >= 0) return true;
  // O_PATH would do for the *at calls, but not for fdopendir or fstatvfs.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  held_.push_back(Held{path, fd});
  return true;
}

void HeldDirectories::Adopt(const std::string& path, int fd) {
  for (Held& held : held_) {
    if (held.path != path) continue;
    if (held.fd != fd) ::close(held.fd);
    held.fd = fd;
    return;
  }
  held_.push_back(Held{path, fd});
}

int HeldDirectories::Find(const std::string& path) const {
  for (const Held& held : held_) {
    if (held.path == path) return held.fd;
  }
  return -1;
}

void HeldDirectories::Release() {
  for (const Held& held : held_) ::close(held.fd);
  held_.clear();
}

}  // namespace korvane
