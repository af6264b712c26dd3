// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/file_size_limit.h"

namespace korvane::sim {

// Lowers the process's file size limit for the object's lifetime; the destructor puts the earlier
// limit and SIGXFSZ action back.
FileSizeLimit::FileSizeLimit(int64_t bytes) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  if (::getrlimit(RLIMIT_FSIZE, &before_) != 0 || ::sigaction(SIGXFSZ, &ignore, &signal_) != 0) return;
  struct rlimit limit = before_;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  // A soft limit above the hard one would make setrlimit fail.
  if (before_.rlim_max != RLIM_INFINITY && limit.rlim_cur > before_.rlim_max) limit.rlim_cur = before_.rlim_max;
  set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  // Undone here because the destructor does nothing while set_ is false.
  if (!set_) ::sigaction(SIGXFSZ, &signal_, nullptr);
}

FileSizeLimit::~FileSizeLimit() {
  if (!set_) return;
  ::setrlimit(RLIMIT_FSIZE, &before_);
  ::sigaction(SIGXFSZ, &signal_, nullptr);
}

}  // namespace korvane::sim
