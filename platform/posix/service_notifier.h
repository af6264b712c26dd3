// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "platform/posix/service_state.h"

namespace korvane {

/// Tells systemd how the server stands (sd_notify): READY=1 with the first
/// state, a STATUS= line whenever it changes, STOPPING=1 once it stops.
/// Outside systemd (no NOTIFY_SOCKET) nothing is sent, and a manager that
/// does not listen costs nothing but the comparison.
class ServiceNotifier {
 public:
  /// Cheap when nothing changed: the state is only compared.
  void Update(const ServiceState& state);

 private:
  bool ready_ = false;
  ServiceState last_;
};

}  // namespace korvane
