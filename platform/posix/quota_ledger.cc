// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/quota_ledger.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace korvane {

// Keeps upload byte counts per callsign in a text file shared between processes. Hold, Settle and
// Used all go through Update, which locks the file, reads it, lets Forget drop what has lapsed,
// runs the caller's change and writes the result back. Hold books everything still left, and
// Settle swaps that for the bytes really placed. After the first file error, Fail switches this
// object to memory_ for good. By default a process counts as running unless kill with signal 0
// reports ESRCH, so one that may not be signalled still counts.
QuotaLedger::QuotaLedger(std::string path, int64_t quota, Report report, UtcNow now, Alive alive)
    : path_(std::move(path)),
      quota_(quota),
      report_(std::move(report)),
      now_(now ? std::move(now) : UtcNow([] { return std::time(nullptr); })),
      alive_(alive ? std::move(alive) : Alive([](pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; })) {}

int64_t QuotaLedger::UsedIn(const std::vector<Entry>& entries, const std::string& call) {
  int64_t used = 0;
  for (const Entry& entry : entries) {
    if (entry.call == call) used += entry.bytes;
  }
  return used;
}

int64_t QuotaLedger::Hold(const std::string& call, pid_t pid) {
  int64_t left = 0;
  Update([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& e) { return e.pid == pid; });  // this process has one upload at a time
    // With a quota of 1000 and 600 used this gives 400; the clamp covers a use above the quota.
    left = std::max<int64_t>(0, quota_ - UsedIn(entries, call));
    entries.push_back(Entry{call, now_(), left, pid});
  });
  return left;
}

void QuotaLedger::Settle(const std::string& call, pid_t pid, int64_t placed) {
  Update([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& e) { return e.pid == pid; });
    // Process 0 marks an upload as placed, and its day starts now, not at the Hold. With nothing
    // placed, only the hold goes.
    if (placed > 0) entries.push_back(Entry{call, now_(), placed, 0});
  });
}

int64_t QuotaLedger::Used(const std::string& call) {
  int64_t used = 0;
  Update([&](std::vector<Entry>& entries) { used = UsedIn(entries, call); });
  return used;
}

void QuotaLedger::Forget(std::vector<Entry>& entries) {
  const std::time_t now = now_();
  std::erase_if(entries, [&](const Entry& e) {
    // A placed upload lapses after exactly 86400 seconds; a hold has no age limit and lasts as
    // long as its process.
    return e.pid == 0 ? now - e.time >= kDaySeconds : !alive_(e.pid);
  });
}

void QuotaLedger::Update(const std::function<void(std::vector<Entry>&)>& change) {
  if (!inMemory_) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
      Fail(std::strerror(errno));
    } else {
      std::vector<Entry> entries;
      // Held from before the read until the close, so no other process's change can fall between
      // read and write.
      bool ok = ::flock(fd, LOCK_EX) == 0;
      ok = ok && ReadFile(fd, entries);
      if (ok) {
        Forget(entries);
        // When the write then fails, change runs a second time on memory_, so it must set its
        // results rather than add to them.
        change(entries);
        ok = WriteFile(fd, entries);
      }
      // Saved first, because close may overwrite errno.
      const int reason = errno;
      ::close(fd);
      if (ok) return;
      Fail(std::strerror(reason));
    }
  }
  Forget(memory_);
  change(memory_);
}

bool QuotaLedger::ReadFile(int fd, std::vector<Entry>& entries) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Entry entry;
    long long time = 0, bytes = 0;
    long pid = 0;
    // A line that does not read (a file cut short) counts nothing.
    if (fields >> entry.call >> time >> bytes >> pid && bytes >= 0) {
      entry.time = static_cast<std::time_t>(time);
      entry.bytes = bytes;
      entry.pid = static_cast<pid_t>(pid);
      entries.push_back(entry);
    }
  }
  return true;
}

bool QuotaLedger::WriteFile(int fd, const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& e : entries) {
    // Three numbers of at most 20 characters with their separators need 64, so 96 is enough; the
    // callsign is added outside this buffer.
    char line[96];
    std::snprintf(line, sizeof line, " %lld %" PRId64 " %ld\n", static_cast<long long>(e.time), e.bytes,
                  static_cast<long>(e.pid));
    text += e.call + line;
  }
  // Reading left the offset at the old end, so without the seek the new text would follow a gap of
  // zero bytes.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void QuotaLedger::Fail(const std::string& why) {
  inMemory_ = true;
  if (report_) report_("node.cfg: upload-quota: " + path_ + ": " + why + "; the counts are kept in memory");
}

}  // namespace korvane
