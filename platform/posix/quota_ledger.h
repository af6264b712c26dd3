// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

/// The upload quota's counts, per callsign without its SSID, over the last
/// 24 hours: uploads placed, and the bytes held for uploads under way. Kept
/// in a small state file shared by every process of the server (locked for
/// each change), so the counts hold across stations' processes and
/// restarts; a file that cannot be read or written is told once, and the
/// counts are then kept in memory.
///
/// The file's lines: CALL TIME BYTES PID, TIME in seconds since the epoch,
/// PID 0 for an upload placed, else the process holding the bytes.
class QuotaLedger {
 public:
  static constexpr std::time_t kDaySeconds = 24 * 60 * 60;
  using Report = std::function<void(const std::string& line)>;
  using UtcNow = std::function<std::time_t()>;
  /// Whether a process still runs: a hold of one that does not is let go.
  using Alive = std::function<bool(pid_t)>;

  QuotaLedger(std::string path, int64_t quota, Report report, UtcNow now = nullptr, Alive alive = nullptr);

  /// What call may still upload, held for this process's upload until Settle.
  int64_t Hold(const std::string& call, pid_t pid);
  /// The hold goes; placed bytes count for call from now on.
  void Settle(const std::string& call, pid_t pid, int64_t placed);
  /// What counts against call now, holds included (tests).
  int64_t Used(const std::string& call);

 private:
  struct Entry {
    std::string call;
    std::time_t time = 0;
    int64_t bytes = 0;
    pid_t pid = 0;
  };
  /// Runs change on the current entries, under the file's lock when there
  /// is a file; then they are written back.
  void Update(const std::function<void(std::vector<Entry>&)>& change);
  bool ReadFile(int fd, std::vector<Entry>& entries);
  bool WriteFile(int fd, const std::vector<Entry>& entries);
  void Forget(std::vector<Entry>& entries);
  void Fail(const std::string& why);
  static int64_t UsedIn(const std::vector<Entry>& entries, const std::string& call);

  std::string path_;
  int64_t quota_;
  Report report_;
  UtcNow now_;
  Alive alive_;
  bool inMemory_ = false;
  std::vector<Entry> memory_;
};

}  // namespace korvane
