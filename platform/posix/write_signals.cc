// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/write_signals.h"

#include <signal.h>

namespace korvane {

// Makes such writes return EPIPE or EFBIG throughout the process.
void IgnoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace korvane
