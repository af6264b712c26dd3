#include "session/send_text_file.h"

#include <cstdio>
#include <cstring>

#include "link/text_line.h"
#include "main/program_directory.h"
#include "session/session_texts.h"

namespace korvane {
namespace {

// Sends the file's lines until its end or until the station is gone.
void SendLines(Link& link, Files& files, FileHandle file) {
  // Room for a line, its CR and the terminator.
  char line[kTextLineMax + 2];
  bool inLine = false;
  for (;;) {
    const TextLine got = ReadTextLine(files, file, line, kTextLineMax + 1);
    if (got == TextLine::kNone) {
      // A long last line without a line end still gets its CR.
      if (inLine) link.SendToUser("\r");
      return;
    }
    // A longer line goes out in pieces of kTextLineMax, its CR after the last.
    inLine = got == TextLine::kPiece;
    if (!inLine) std::strcat(line, "\r");
    if (link.SendToUser(line) != 0) return;
  }
}

}  // namespace

void SendTextFile(Link& link, Files& files, const char* programDirectory, const char* name) {
  char path[kFilePathMax + 1];
  std::snprintf(path, sizeof path, "%s%s", programDirectory, name);
  const FileHandle file = files.OpenRead(path);
  if (file == kNoFile) {
    link.SendToUser(kFileUnavailable);
    return;
  }
  link.SendToUser(kTextFileStart);
  SendLines(link, files, file);
  files.Close(file);
}

}  // namespace korvane
