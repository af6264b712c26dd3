// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/session.h"

#include <cstdio>
#include <cstring>

#include "session/directory_command.h"
#include "session/send_text_file.h"
#include "session/session_texts.h"
#include "session/transfer_commands.h"

namespace korvane {
namespace {

char* SkipBlanks(char* text) {
  while (*text == ' ') ++text;
  return text;
}

void UpperCase(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

}  // namespace

void Session::RunSession(const char* station) {
  std::snprintf(callsign_, sizeof callsign_, "%s", station);
  rights_ = policy_ != nullptr ? policy_->RightsOf(callsign_) : StationRights{};
  TransferLog& log = platform_.log();
  log.StationConnected(station);
  link_.linkLost = false;
  link_.PortCommandMode(config_.portNumber);
  // From here on every byte passes unchanged both ways.
  link_.SendText(kTransparentMode);
  // The welcome greets the operator: the callsign without the SSID.
  char callsign[kStationCallMax + 1];
  std::snprintf(callsign, sizeof callsign, "%.*s", static_cast<int>(std::strcspn(station, "-")), station);
  char welcome[sizeof kWelcomeFormat + kStationCallMax + kConfigLineMax];
  std::snprintf(welcome, sizeof welcome, kWelcomeFormat, callsign, config_.systemName);
  link_.SendToUser(welcome);
  for (;;) {
    SendPrompt();
    if (ReadUserLine(link_, platform_.clock, platform_.screen, config_.portNumber, line_) != 0) {
      // Still there but silent for the whole limit: the log says why it ends.
      if (!link_.linkLost) log.SessionTimedOut(station);
      break;
    }
    char* command = SkipBlanks(line_);
    UpperCase(command);
    if (CarryOut(command) == Next::kEnd) break;
  }
  EndSession();
  log.StationDisconnected(station);
}

void Session::SendPrompt() {
  char prompt[sizeof kPromptFormat + kConfigLineMax];
  std::snprintf(prompt, sizeof prompt, kPromptFormat, config_.promptText);
  link_.SendToUser(prompt);
}

// Only the first character counts: HELP is H, BYE is B. The file commands
// D, U and W are handed the rest of the line after their letter.
Session::Next Session::CarryOut(const char* command) {
  switch (command[0]) {
    case 'B':
      link_.RequestBye(config_.portNumber);
      return Next::kEnd;
    case 'D':
    case 'U':
      if (command[0] == 'U' && !rights_.mayUpload) {
        UploadNotOpen();
        return Next::kGoOn;
      }
      return TransferCommand(command[0], platform_, link_, config_, command + 1, callsign_, rights_) != 0
                 ? Next::kEnd
                 : Next::kGoOn;
    case 'H':
      SendTextFile(link_, platform_.files, programDirectory_, kHelpFile);
      return Next::kGoOn;
    case 'I':
      SendTextFile(link_, platform_.files, programDirectory_, kInfoFile);
      return Next::kGoOn;
    case 'V':
      link_.SendToUser(kVersionReply);
      return Next::kGoOn;
    case 'W':
      DirectoryCommand(link_, platform_.files, config_.areas, command + 1);
      return Next::kGoOn;
    default:
      Unrecognised(command);
      return Next::kGoOn;
  }
}

// Before any YAPP byte, whatever the area and name; the session goes on.
void Session::UploadNotOpen() {
  platform_.log().StationRefused(
      RefusalEvent{Refusal::kUploadNotAllowed, callsign_, "", "not on the upload-allow list"});
  char reply[sizeof kUploadNotOpenFormat + kStationCallMax];
  std::snprintf(reply, sizeof reply, kUploadNotOpenFormat, callsign_);
  link_.SendToUser(reply);
}

// The whole line from its first non-blank, not only its first word.
void Session::Unrecognised(const char* command) {
  static_assert(sizeof kUnrecognisedFormat - sizeof "%s" + kCommandLineMax == kReplyMax);
  std::snprintf(reply_, sizeof reply_, kUnrecognisedFormat, command);
  link_.SendToUser(reply_);
}

void Session::EndSession() {
  Clock& clock = platform_.clock;
  clock.Pause(500);
  link_.PortCommandMode(config_.portNumber);
  clock.Pause(500);
  // SendText, not SendToUser: the node must hear it also after the link was lost.
  link_.SendText(kDisconnect);
}

}  // namespace korvane
