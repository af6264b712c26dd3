// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For the fuzz targets: the simulated platform of one run. Idle time is
// skipped, and the temporary directory is the whole process's: making one
// per run would cost more than most runs.
#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_station.h"

namespace korvane::fuzzing {

struct FuzzPlatform {
  FuzzPlatform() { clock.SkipIdle(); }

  static const sim::TempDir& Dir() {
    static const sim::TempDir dir;
    return dir;
  }

  sim::SimClock clock;
  sim::SimStation station{clock};
  sim::SimKeyboard keyboard{clock};
  sim::SimScreen screen;
  PosixFiles realFiles;
  sim::SimFiles files{realFiles};
};

}  // namespace korvane::fuzzing
