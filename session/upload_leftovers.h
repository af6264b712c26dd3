// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "config/server_config.h"
#include "platform/files.h"

namespace korvane {

/// Removes from every active area the hidden files of uploads that a server
/// killed on its way left behind; those of uploads still running (in this or
/// another process) stay.
void RemoveLeftUploads(Files& files, const AreaTable& areas);

/// Removes from every active area the data broken uploads left for resume
/// once they are more than keepHours old (all of them for 0); those a resume
/// is writing on stay.
void RemoveExpiredUploads(Files& files, const AreaTable& areas, int32_t keepHours);

}  // namespace korvane
