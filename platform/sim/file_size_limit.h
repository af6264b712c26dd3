// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace korvane::sim {

/// For tests: a disk that fills up under a real file, without privileges.
/// While it lives, this process writes no file past `bytes` (RLIMIT_FSIZE,
/// with SIGXFSZ ignored): a write that would go further writes what fits,
/// and the next one fails with EFBIG, as a full disk fails with ENOSPC.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(int64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  /// False when the limit could not be set.
  bool Set() const { return set_; }

 private:
  struct rlimit before_ = {};
  struct sigaction signal_ = {};
  bool set_ = false;
};

}  // namespace korvane::sim
