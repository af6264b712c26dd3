#include "session/upload_leftovers.h"

#include <cstdio>
#include <cstring>

#include "session/arriving_upload.h"
#include "session/reduce_file_name.h"

namespace korvane {

void RemoveLeftUploads(Files& files, const AreaTable& areas) {
  for (const FileArea& area : areas.area) {
    if (!area.Active()) continue;
    HiddenEntry entry;
    for (bool more = files.FindFirstHidden(area.path, entry); more; more = files.FindNextHidden(entry)) {
      if (std::strcmp(entry.tag, kArrivingTag) != 0) continue;
      char path[kPathStored + kReducedNameMax + 1];
      std::snprintf(path, sizeof path, "%s%s", area.path, entry.name);
      files.RemoveHidden(path, kArrivingTag);
    }
  }
}

}  // namespace korvane
