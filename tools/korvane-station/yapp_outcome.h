// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane::station {

/// Where a transfer stands after a packet or a send.
enum class Outcome { kGoing, kDone, kFailed };

}  // namespace korvane::station
