#pragma once
#include "main/server_config.h"
#include "platform/files.h"

namespace korvane {

/// Fills config from korvane.cfg in programDirectory. Without the file every
/// setting keeps its start value, and nothing is said about it.
void ReadConfiguration(Files& files, const char* programDirectory, ServerConfig& config);

}  // namespace korvane
