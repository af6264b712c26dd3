// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_station.h"

namespace korvane::sim {

/// A whole simulated platform for one test: clock, station, keyboard,
/// screen and files over a temporary directory.
struct SimPlatform {
  SimClock clock;
  SimStation station{clock};
  SimKeyboard keyboard{clock};
  SimScreen screen;
  TempDir dir;
  PosixFiles realFiles;
  SimFiles files{realFiles};

  Platform Get() { return Platform{station, files, keyboard, clock, screen, clock}; }
};

}  // namespace korvane::sim
