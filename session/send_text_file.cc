// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/send_text_file.h"

#include <cstdio>
#include <cstring>

#include "link/text_line.h"
#include "config/program_directory.h"
#include "session/session_texts.h"

namespace korvane {

void SendFileLines(Link& link, Files& files, FileHandle file, int pieceMax) {
  if (pieceMax < 1) pieceMax = 1;
  if (pieceMax > kTextLineMax) pieceMax = kTextLineMax;
  // Room for a piece, its CR and the terminator.
  char line[kTextLineMax + 2];
  bool inLine = false;
  for (;;) {
    const TextLine got = ReadTextLine(files, file, line, static_cast<size_t>(pieceMax) + 1);
    if (got == TextLine::kNone) {
      // A long last line without a line end still gets its CR.
      if (inLine) link.SendToUser("\r");
      return;
    }
    inLine = got == TextLine::kPiece;
    if (!inLine) std::strcat(line, "\r");
    if (link.SendToUser(line) != 0) return;
    // A read error ends the text: nothing after it is read.
    if (got == TextLine::kLastLine) return;
  }
}

void SendTextFile(Link& link, Files& files, const char* programDirectory, const char* name) {
  char path[kFilePathMax + 1];
  std::snprintf(path, sizeof path, "%s%s", programDirectory, name);
  const FileHandle file = files.OpenOwnFile(path);
  if (file == kNoFile) {
    link.SendToUser(kFileUnavailable);
    return;
  }
  link.SendToUser(kTextFileStart);
  SendFileLines(link, files, file, kTextLineMax);
  files.Close(file);
}

}  // namespace korvane
