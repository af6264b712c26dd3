// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <string>

namespace korvane {

void ServiceNotifier::Update(const ServiceState& state) {
  if (ready_ && (last_.stopping || state == last_)) return;
  std::string message;
  if (state.stopping) {
    message = "STOPPING=1\n";
  } else if (!ready_) {
    message = "READY=1\n";
  }
  ready_ = true;
  last_ = state;
  // The status is the sysop's text; nothing a station sent is in it.
  message += "STATUS=" + ServiceStatusText(state);
  sd_notify(0, message.c_str());
}

}  // namespace korvane
