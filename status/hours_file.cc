// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/hours_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace korvane {

// Turns hourly byte counts into lines of text and back. Reading empties the caller's list first,
// then takes each line that parses as exactly three non-negative numbers; after a read error the
// hours read so far remain in the list. Writing builds the whole text in memory, puts it in a
// sibling file and renames that into place only once every byte is written and the file closed
// without error.
bool ReadHoursFile(const std::string& path, std::vector<HourBytes>& hours, std::string& why) {
  hours.clear();
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) {
    if (errno == ENOENT) return true;
    why = std::strerror(errno);
    return false;
  }
  char line[128];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    long long start = 0;
    int64_t down = 0;
    int64_t up = 0;
    char rest = 0;
    // The fourth conversion catches trailing text: "3600 10 20" gives 3 and is taken, "10800 1 2
    // 3" gives 4 and is skipped.
    if (std::sscanf(line, "%lld %" SCNd64 " %" SCNd64 " %c", &start, &down, &up, &rest) != 3) continue;
    if (start < 0 || down < 0 || up < 0) continue;
    hours.push_back(HourBytes{static_cast<std::time_t>(start), down, up});
  }
  const bool ok = std::ferror(file) == 0;
  if (!ok) why = std::strerror(errno);
  std::fclose(file);
  return ok;
}

bool WriteHoursFile(const std::string& path, const std::vector<HourBytes>& hours, std::string& why) {
  const std::string fresh = path + ".new";
  // O_TRUNC clears what an interrupted earlier write left under this name, and O_NOFOLLOW makes
  // the open fail on a symbolic link.
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  std::string text;
  for (const HourBytes& hour : hours) {
    text += std::to_string(static_cast<long long>(hour.start)) + " " + std::to_string(hour.down) + " " +
            std::to_string(hour.up) + "\n";
  }
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    // A write may take only part of the text, so the loop goes on from done; EINTR just tries
    // again.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      ok = false;
    }
  }
  if (!ok) why = std::strerror(errno);
  // An error may show only at close, so it counts too, but never replaces an earlier reason.
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && ::rename(fresh.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) ::unlink(fresh.c_str());
  return ok;
}

}  // namespace korvane
