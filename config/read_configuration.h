// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "config/server_config.h"
#include "platform/configuration_check.h"
#include "platform/files.h"

namespace korvane {

/// Fills config from korvane.cfg in programDirectory. Without the file every
/// setting keeps its start value. What is wrong with the file goes to check,
/// as does each active area for a look at its directory; the configuration
/// read is the same with or without one.
void ReadConfiguration(Files& files, const char* programDirectory, ServerConfig& config,
                       ConfigurationCheck* check = nullptr);

}  // namespace korvane
