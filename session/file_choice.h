// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "link/link.h"
#include "config/server_config.h"
#include "config/reduce_file_name.h"

namespace korvane {

enum class FileDirection { kDownload, kUpload };

/// The area and the file that a D or U command line names.
struct FileChoice {
  char letter = '\0';
  const FileArea* area = nullptr;
  /// The typed name reduced: the name looked up or stored, shown in replies
  /// and sent in the YAPP header.
  char name[kReducedNameMax + 1] = {};
  /// The area's path followed directly by the name.
  char path[kPathStored + kReducedNameMax + 1] = {};
};

/// Checks a D or U argument (what follows the command letter): the area,
/// its permission (before the name), the name. true with choice filled;
/// false when the station has been told what is wrong.
bool ChooseFile(Link& link, const AreaTable& areas, FileDirection direction,
                const char* argument, FileChoice& choice);

}  // namespace korvane
