// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/upload_leftovers.h"

#include <cstdio>
#include <cstring>

#include "session/arriving_upload.h"
#include "config/reduce_file_name.h"

namespace korvane {

namespace {

// Removes the hidden files of every active area that the test picks.
template <typename Pick>
void RemoveHiddenWhere(Files& files, const AreaTable& areas, Pick pick) {
  for (const FileArea& area : areas.area) {
    if (!area.Active()) continue;
    HiddenEntry entry;
    for (bool more = files.FindFirstHidden(area.path, entry); more; more = files.FindNextHidden(entry)) {
      if (!pick(entry)) continue;
      char path[kPathStored + kReducedNameMax + 1];
      // The name is appended straight to the area's path, so that path has to end in its own
      // separator.
      std::snprintf(path, sizeof path, "%s%s", area.path, entry.name);
      // The entry's own tag goes along with the path, since the tag, not the name, is what the
      // pick was made by.
      files.RemoveHidden(path, entry.tag);
    }
  }
}

}  // namespace

void RemoveLeftUploads(Files& files, const AreaTable& areas) {
  // The whole tag must match here, so data kept for a resume under another tag are passed over.
  RemoveHiddenWhere(files, areas, [](const HiddenEntry& entry) { return std::strcmp(entry.tag, kArrivingTag) == 0; });
}

void RemoveExpiredUploads(Files& files, const AreaTable& areas, int32_t keepHours) {
  const int64_t keepSeconds = int64_t{keepHours} * 3600;
  RemoveHiddenWhere(files, areas, [&](const HiddenEntry& entry) {
    // Only the start of the tag is compared, as what follows it may differ. With keepHours 2 the
    // limit is 7200 seconds: an age of 7199 stays, 7200 goes.
    return std::strncmp(entry.tag, kKeptTagStart, std::strlen(kKeptTagStart)) == 0 &&
           entry.ageSeconds >= keepSeconds;
  });
}

}  // namespace korvane
