// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "link/link.h"
#include "config/server_config.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "session/station_rights.h"
#include "yapp/transfer_engine.h"

namespace korvane {

/// The D command, given what follows its letter: sends a file of the area to
/// the station with YAPP. 0 when the session goes on, whatever came of the
/// transfer; 1 when the transfer lost the station.
int DownloadCommand(Link& link, Files& files, const AreaTable& areas, TransferEngine& engine,
                    const char* argument, TransferLog& log = LogOrSilent(nullptr));

/// The U command, given what follows its letter: receives a file from the
/// station into the area under the name typed. A file appears only after a
/// transfer that ends well. With extended YAPP and resumeCallsign (the
/// station's), a broken upload's data are kept, hidden, for that station to
/// resume. 0 or 1 as for DownloadCommand. Both tell log what became of a
/// file once they have chosen it. rights bound the upload's size.
int UploadCommand(Link& link, Files& files, const AreaTable& areas, TransferEngine& engine,
                  const char* argument, const char* resumeCallsign = nullptr,
                  TransferLog& log = LogOrSilent(nullptr), const StationRights& rights = {});

/// D or U, as letter says, with a transfer engine and status window of its
/// own on the platform's screen. 0 or 1 as above.
int TransferCommand(char letter, const Platform& platform, Link& link, const ServerConfig& config,
                    const char* argument, const char* callsign = "", const StationRights& rights = {});

}  // namespace korvane
