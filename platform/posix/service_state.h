// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

namespace korvane {

/// How the server stands, as the service manager is told it.
struct ServiceState {
  /// The server is ending: nothing more is said after this.
  bool stopping = false;
  /// What the station link waits for while it can bring no station
  /// ("the TNC at 127.0.0.1:8000"); empty while it can.
  std::string waitingFor;
  /// korvane.cfg gave the node an application, so stations are let in.
  bool admitting = false;
  int served = 0;
  int stations = 1;

  bool operator==(const ServiceState&) const = default;
};

/// The one line `systemctl status` shows: "serving 2 of 4 stations",
/// "waiting for the TNC at 127.0.0.1:8000", "no usable korvane.cfg: serving
/// nobody", "stopping".
std::string ServiceStatusText(const ServiceState& state);

}  // namespace korvane
