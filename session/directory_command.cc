// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/directory_command.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "session/area_selection.h"
#include "session/file_command_texts.h"
#include "config/reduce_file_name.h"
#include "session/send_text_file.h"

namespace korvane {
namespace {

constexpr int64_t kKilo = 1024;
// Room for any entry or summary with 64-bit numbers.
constexpr int kNumberMax = 20;

char Flag(int16_t allowed) { return allowed ? 'Y' : 'N'; }

// 0 when sent; 1 when the station is gone.
int SendAreaRow(Link& link, char letter, const FileArea& area, const char* format) {
  char row[sizeof kAreaRowAloneFormat + kDescriptionMax];
  std::snprintf(row, sizeof row, format, letter, Flag(area.downloadAllowed),
                Flag(area.uploadAllowed), area.description);
  return link.SendToUser(row);
}

int SendHeader(Link& link) {
  if (link.SendToUser(kAreaHeader) != 0) return 1;
  return link.SendToUser(kAreaRule);
}

// The area's own text, line by line. A line longer than a piece goes out
// whole in several sends, its CR after its end. Stops when the station is
// gone; the caller's next send notices that too.
void SendAreaInfo(Link& link, Files& files, const FileArea& area) {
  char path[kPathStored + sizeof kAreaInfoFile];
  std::snprintf(path, sizeof path, "%s%s", area.path, kAreaInfoFile);
  const FileHandle file = files.OpenRead(path);
  if (file == kNoFile) return;
  SendFileLines(link, files, file, kAreaInfoLineMax);
  files.Close(file);
}

// When the free space cannot be told, it shows as 0: nothing promised.
int64_t FreeKilobytes(Files& files, const FileArea& area) {
  const int64_t free = files.FreeSpace(area.path);
  return free < 0 ? 0 : free / kKilo;
}

struct Listed {
  int count = 0;
  int64_t total = 0;
};

// The files four to a line; the last line ends with its blank and a CR.
// false when the station is gone.
bool SendEntries(Link& link, Files& files, const FileArea& area, const char* pattern,
                 Listed& listed) {
  char search[kPathStored + kReducedNameMax + 1];
  std::snprintf(search, sizeof search, "%s%s", area.path, pattern);
  DirEntry entry;
  for (bool more = files.FindFirst(search, kSearchFiles, entry); more;
       more = files.FindNext(entry)) {
    char text[sizeof kEntryFormat + sizeof entry.name + kNumberMax];
    std::snprintf(text, sizeof text, kEntryFormat, entry.name, entry.size / kKilo);
    if (link.SendToUser(text) != 0) return false;
    listed.total += entry.size;
    const bool lineFull = listed.count % 4 == 3;
    ++listed.count;
    if (link.SendToUser(lineFull ? kLineEnd : kEntrySeparator) != 0) return false;
  }
  if (listed.count % 4 != 0 && link.SendToUser(kLineEnd) != 0) return false;
  return true;
}

void SendSummary(Link& link, const Listed& listed, int64_t freeKilobytes) {
  char text[sizeof kTotalFormat + 3 * kNumberMax];
  std::snprintf(text, sizeof text, kTotalFormat, listed.count, listed.total / kKilo,
                freeKilobytes);
  link.SendToUser(text);
}

void ListArea(Link& link, Files& files, char letter, const FileArea& area, const char* rest) {
  char pattern[kReducedNameMax + 1];
  if (*rest == '\0') {
    std::strcpy(pattern, kAllFiles);
  } else {
    // Only the last component: no other directory than the area's is listed.
    ReduceFileName(rest, pattern);
  }
  if (SendHeader(link) != 0) return;
  if (SendAreaRow(link, letter, area, kAreaRowAloneFormat) != 0) return;
  SendAreaInfo(link, files, area);
  const int64_t freeKilobytes = FreeKilobytes(files, area);
  Listed listed;
  if (!SendEntries(link, files, area, pattern, listed)) return;
  SendSummary(link, listed, freeKilobytes);
}

void SendReply(Link& link, const char* format, char letter) {
  char reply[sizeof kAreaNotActiveFormat];
  std::snprintf(reply, sizeof reply, format, letter);
  link.SendToUser(reply);
}

}  // namespace

void ListAreas(Link& link, const AreaTable& areas) {
  if (SendHeader(link) != 0) return;
  for (int i = 0; i < kAreaCount; ++i) {
    const FileArea& area = areas.area[i];
    if (!area.Active()) continue;
    if (SendAreaRow(link, static_cast<char>('A' + i), area, kAreaRowFormat) != 0) return;
  }
}

void DirectoryCommand(Link& link, Files& files, const AreaTable& areas, const char* argument) {
  const AreaChoice choice = PickArea(areas, argument);
  switch (choice.pick) {
    case AreaPick::kMissing:
      ListAreas(link, areas);
      return;
    case AreaPick::kNotALetter:
      link.SendToUser(kAreaAtoZ);
      return;
    case AreaPick::kInactive:
      SendReply(link, kAreaNotActiveFormat, choice.letter);
      return;
    case AreaPick::kActive:
      ListArea(link, files, choice.letter, *choice.area, choice.rest);
      return;
  }
}

}  // namespace korvane
