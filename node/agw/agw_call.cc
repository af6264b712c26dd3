// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_call.h"

namespace korvane {

// The SSID is appended only when it is not zero.
std::string AgwCallText(const StationCall& call) {
  if (call.ssid == 0) return call.base;
  return call.base + "-" + std::to_string(call.ssid);
}

}  // namespace korvane
