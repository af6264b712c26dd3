// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// A write that cannot go on (a station or a reader of our output gone, a
/// file past the size limit) fails with an error the caller handles, as a
/// full disk fails, instead of ending the process: SIGPIPE and SIGXFSZ are
/// ignored. Forks and the programs they run keep it.
void IgnoreWriteSignals();

}  // namespace korvane
