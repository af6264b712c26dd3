// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/service_state.h"

namespace korvane {

// A configuration that lets nobody in is the sysop's to mend, whatever the
// link does, so it is said first.
std::string ServiceStatusText(const ServiceState& state) {
  if (state.stopping) return "stopping";
  if (!state.admitting) return "no usable korvane.cfg: serving nobody";
  if (!state.waitingFor.empty()) return "waiting for " + state.waitingFor;
  return "serving " + std::to_string(state.served) + " of " + std::to_string(state.stations) +
         (state.stations == 1 ? " station" : " stations");
}

}  // namespace korvane
