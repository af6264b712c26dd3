// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "link/link.h"
#include "platform/files.h"

namespace korvane {

/// The longest text file line sent in one piece.
constexpr int kTextLineMax = 254;

/// Sends the lines of an open text file, each followed by one CR. A line
/// longer than pieceMax (1 to kTextLineMax) goes out whole in pieces, its
/// CR after the last. Stops when the station is gone.
void SendFileLines(Link& link, Files& files, FileHandle file, int pieceMax);

/// Sends the text file name from programDirectory to the station, each line
/// followed by one CR; "\r\rSorry - File Unavailable\r" when it cannot be
/// opened. Stops when the station is gone.
void SendTextFile(Link& link, Files& files, const char* programDirectory, const char* name);

}  // namespace korvane
