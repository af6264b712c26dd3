// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/node_service_report.h"

namespace korvane {

// Gathers the link's and the port's state for the notifier before each wait; the early return on a
// null port precedes every use of Link().
void NodeServiceReport::BeforeWait() {
  const TncPort* port = node_.Port();
  if (port == nullptr) return;
  ServiceState state;
  state.stopping = node_.StopTaken();
  state.waitingFor = node_.Link()->WaitingFor();
  state.admitting = port->ApplMask() != 0 && port->ConOk();
  state.served = node_.SessionActive() ? 1 : 0;
  notifier_.Update(state);
}

}  // namespace korvane
