// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/file_choice.h"

#include <cstdio>

#include "session/area_selection.h"
#include "session/file_command_texts.h"

namespace korvane {
namespace {

// Turns what follows a D or U letter into an area and a file path, or tells the station the first
// fault found. The order is fixed: area, permission, name; an area that forbids the transfer is
// refused even when no name was typed. On true the choice is filled, its path being the area's
// path joined directly to the reduced name; on false one reply has gone out and the choice is
// untouched.
void ReplyWithLetter(Link& link, const char* format, char letter) {
  // Sized by the longest format passed in; %c takes two characters there and prints one, so the
  // text and its terminator fit.
  char reply[sizeof kCannotDownloadFormat];
  std::snprintf(reply, sizeof reply, format, letter);
  link.SendToUser(reply);
}

bool Allowed(const FileArea& area, FileDirection direction) {
  return direction == FileDirection::kDownload ? area.downloadAllowed : area.uploadAllowed;
}

}  // namespace

bool ChooseFile(Link& link, const AreaTable& areas, FileDirection direction,
                const char* argument, FileChoice& choice) {
  const AreaChoice area = PickArea(areas, argument);
  switch (area.pick) {
    case AreaPick::kMissing:
      link.SendToUser(kForgotArea);
      return false;
    case AreaPick::kNotALetter:
      link.SendToUser(kAreaAtoZ);
      return false;
    case AreaPick::kInactive:
      ReplyWithLetter(link, kAreaNotActiveFormat, area.letter);
      return false;
    case AreaPick::kActive:
      break;
  }
  if (!Allowed(*area.area, direction)) {
    ReplyWithLetter(link,
                    direction == FileDirection::kDownload ? kCannotDownloadFormat
                                                          : kCannotUploadFormat,
                    area.letter);
    return false;
  }
  if (*area.rest == '\0') {
    link.SendToUser(kForgotFile);
    return false;
  }
  choice.letter = area.letter;
  choice.area = area.area;
  // Only the last component: a station never names another directory.
  ReduceFileName(area.rest, choice.name);
  std::snprintf(choice.path, sizeof choice.path, "%s%s", area.area->path, choice.name);
  return true;
}

}  // namespace korvane
