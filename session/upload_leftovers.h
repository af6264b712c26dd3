#pragma once
#include "main/server_config.h"
#include "platform/files.h"

namespace korvane {

/// Removes from every active area the hidden files of uploads that a server
/// killed on its way left behind; those of uploads still running (in this or
/// another process) stay.
void RemoveLeftUploads(Files& files, const AreaTable& areas);

}  // namespace korvane
