#pragma once
#include "platform/platform.h"

namespace korvane {

/// Runs the whole server on a platform: reads korvane.cfg from the program's
/// directory (taken from programPath, the full path of the running program),
/// checks for the node, registers, serves stations until Alt-X, withdraws.
/// Gives the program's exit code: 0 after Alt-X, 1 when the node is missing.
int RunServer(const Platform& platform, const char* programPath);

}  // namespace korvane
