// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>

namespace korvane {

/// A non-blocking TCP socket listening on host ("*" for every address) and
/// port (0: one the system picks, told in boundPort). -1 with the reason
/// (the resolver's or the system's words) when it cannot be had.
int ListenOnTcp(const std::string& host, uint16_t port, uint16_t& boundPort, std::string& reason);

}  // namespace korvane
