// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/transfer_commands.h"

#include <cstdio>

#include "session/arriving_upload.h"
#include "session/file_choice.h"
#include "session/file_command_texts.h"

namespace korvane {
namespace {

void ReplyWithName(Link& link, const char* format, const char* name) {
  char reply[sizeof kCreateErrorFormat + kReducedNameMax];
  std::snprintf(reply, sizeof reply, format, name);
  link.SendToUser(reply);
}

// The reply after a transfer; 1 when the station is gone and gets none.
int Report(Link& link, TransferResult result, const char* okReply) {
  switch (result) {
    case TransferOk:
      link.SendToUser(okReply);
      return 0;
    case TransferAborted:
      link.SendToUser(kTransferAborted);
      return 0;
    case TransferLinkFailed:
      return 1;
  }
  return 0;
}

bool SameNameAnyCase(const char* a, const char* b) {
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (; *a != '\0' && up(*a) == up(*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

// The log's record of a transfer of the chosen file.
TransferEvent EventFor(char command, const FileChoice& choice, int64_t size) {
  TransferEvent event;
  event.command = command;
  event.area = choice.letter;
  event.name = choice.name;
  event.size = size;
  return event;
}

void LogRefusal(TransferLog& log, TransferEvent event, const char* reason) {
  event.outcome = TransferOutcome::kRefused;
  event.reason = reason;
  log.TransferEnded(event);
}

// A transfer that failed on the link with the station gone lost it; one
// that failed with the station still there timed out.
TransferOutcome FinalOutcome(Link& link, const TransferContext& transfer, int16_t portNumber) {
  if (transfer.result == TransferOk) return TransferOutcome::kOk;
  // A stop makes the station gone too, but it was told why.
  if (transfer.outcome == TransferOutcome::kStopped) return TransferOutcome::kStopped;
  char callsign[kCallsignMax + 1];
  if (transfer.result == TransferLinkFailed && link.QueryConnection(callsign, portNumber) == 0) {
    return TransferOutcome::kLinkLost;
  }
  return transfer.outcome;
}

// Runs the set-up transfer after its first log line; gives the event for
// its last, which the caller writes once it knows what became of the file.
TransferEvent RunLogged(TransferEngine& engine, Link& link, TransferLog& log, TransferEvent event) {
  event.startOffset = engine.transfer.startOffset;
  log.TransferStarted(event);
  engine.RunTransfer();
  const TransferContext& transfer = engine.transfer;
  // An upload's size is what its header announced, unknown without one.
  event.size = event.command == 'U' ? transfer.announcedSize : transfer.fileSize;
  event.startOffset = transfer.startOffset;
  // The engine counts from the start of the file; the log, what moved now.
  event.bytesMoved = transfer.bytesMoved > transfer.startOffset ? transfer.bytesMoved - transfer.startOffset : 0;
  event.outcome = FinalOutcome(link, transfer, engine.PortNumber());
  event.reason = transfer.outcomeReason;
  return event;
}

// A resume goes on from what is held towards the size the header announced:
// data without one, or past it, could never be taken up.
bool CanBeResumed(const TransferContext& transfer) {
  return transfer.announcedSize > 0 && transfer.bytesMoved <= transfer.announcedSize;
}

// An upload that came whole but cannot stand under its name: logged, and
// the station told as the format says.
void NotPlaced(Link& link, TransferLog& log, TransferEvent ended, TransferOutcome outcome, const char* reason,
               const char* replyFormat) {
  ended.outcome = outcome;
  ended.reason = reason;
  log.TransferEnded(ended);
  ReplyWithName(link, replyFormat, ended.name);
}

// Settles what the quota held for an upload on every way out of it.
struct QuotaHold {
  explicit QuotaHold(UploadQuota* quota) : quota(quota), left(quota != nullptr ? quota->Hold() : -1) {}
  ~QuotaHold() {
    if (quota != nullptr) quota->Settle(placed);
  }
  QuotaHold(const QuotaHold&) = delete;
  QuotaHold& operator=(const QuotaHold&) = delete;
  UploadQuota* quota;
  int64_t left;
  int64_t placed = 0;
};

}  // namespace

int DownloadCommand(Link& link, Files& files, const AreaTable& areas, TransferEngine& engine,
                    const char* argument, TransferLog& log) {
  FileChoice choice;
  if (!ChooseFile(link, areas, FileDirection::kDownload, argument, choice)) return 0;
  // The size comes from the directory entry; no entry, no file.
  DirEntry entry;
  const bool listed = files.FindFirst(choice.path, kSearchFiles, entry);
  const FileHandle file = listed ? files.OpenRead(choice.path) : kNoFile;
  if (file == kNoFile) {
    LogRefusal(log, EventFor('D', choice, -1), "not found");
    ReplyWithName(link, kNotFoundFormat, choice.name);
    return 0;
  }
  engine.SetUpSend(file, choice.name, entry.size);
  log.TransferEnded(RunLogged(engine, link, log, EventFor('D', choice, entry.size)));
  files.Close(file);
  return Report(link, engine.transfer.result, kDownloadOk);
}

int UploadCommand(Link& link, Files& files, const AreaTable& areas, TransferEngine& engine,
                  const char* argument, const char* resumeCallsign, TransferLog& log, const StationRights& rights) {
  FileChoice choice;
  if (!ChooseFile(link, areas, FileDirection::kUpload, argument, choice)) return 0;
  // The area's own text, shown to every station by W, is the sysop's; in an
  // area without one it counts as a file that exists all the same.
  if (SameNameAnyCase(choice.name, kAreaInfoFile)) {
    LogRefusal(log, EventFor('U', choice, -1), "already exists (the area's text)");
    ReplyWithName(link, kExistsFormat, choice.name);
    return 0;
  }
  const FileHandle existing = files.OpenRead(choice.path);
  if (existing != kNoFile) {
    files.Close(existing);
    LogRefusal(log, EventFor('U', choice, -1), "already exists");
    ReplyWithName(link, kExistsFormat, choice.name);
    return 0;
  }
  // The data arrive in a hidden file; an upload of the name still running
  // counts as a file that exists.
  ArrivingUpload upload(files, choice.path, resumeCallsign);
  switch (upload.Begin()) {
    case ArrivingUpload::Outcome::kOk: break;
    case ArrivingUpload::Outcome::kTaken:
      LogRefusal(log, EventFor('U', choice, -1), "already exists (an upload under way)");
      ReplyWithName(link, kExistsFormat, choice.name);
      return 0;
    case ArrivingUpload::Outcome::kFailed:
      LogRefusal(log, EventFor('U', choice, -1), "cannot create");
      ReplyWithName(link, kCreateErrorFormat, choice.name);
      return 0;
  }
  if (!engine.SetUpReceive(upload.Data(), choice.name, choice.area->path)) {
    files.Close(upload.Data());
    LogRefusal(log, EventFor('U', choice, -1), "upload directory path too long");
    ReplyWithName(link, kCreateErrorFormat, choice.name);
    return 0;
  }
  if (rights.maxUpload >= 0) engine.LimitUpload(rights.maxUpload, kTooLargeReason);
  // What the quota leaves is held for this upload until it is over, so that
  // another of the same callsign at once cannot take it as well.
  QuotaHold quota(rights.quota);
  if (quota.left >= 0) engine.LimitUpload(quota.left, kQuotaReason);
  link.SendToUser(kReadyToReceive);
  engine.SetExtended(engine.Extended(), &upload);
  TransferEvent ended = RunLogged(engine, link, log, EventFor('U', choice, -1));
  const TransferResult result = engine.transfer.result;
  if (engine.transfer.fileHandle != kNoFile) {
    files.Close(engine.transfer.fileHandle);
    engine.transfer.fileHandle = kNoFile;
  }
  engine.SetExtended(engine.Extended());
  if (result != TransferOk) {
    // A lost station, a time-out, a damaged packet, a failed write, too
    // little room for the rest or a stop of the server (the station was
    // told) leave the data for a resume; a cancel by either side does not,
    // nor data past a bound. Nor does a resume answer
    // the station ignored: it cannot resume, and its next try should start
    // afresh.
    const TransferContext& transfer = engine.transfer;
    const bool broken = (result == TransferLinkFailed || transfer.keepForResume) && !transfer.limitPassed;
    const bool resumable = transfer.resumeOffer != ResumeOffer::kIgnored && CanBeResumed(transfer);
    if (broken && resumable && transfer.extended && transfer.bytesMoved > 0) {
      upload.Keep(engine.transfer.announcedSize);
    } else {
      upload.Discard();
    }
    log.TransferEnded(ended);
    return Report(link, result, kUploadOk);
  }
  // Only a whole file appears, and never over one that appeared meanwhile.
  switch (upload.Place()) {
    case ArrivingUpload::Outcome::kOk:
      quota.placed = engine.transfer.bytesMoved;
      log.TransferEnded(ended);
      return Report(link, result, kUploadOk);
    case ArrivingUpload::Outcome::kTaken:
      NotPlaced(link, log, ended, TransferOutcome::kRefused, "already exists (appeared during the upload)",
                kExistsFormat);
      return 0;
    case ArrivingUpload::Outcome::kFailed:
      NotPlaced(link, log, ended, TransferOutcome::kCancelledLocally,
                "received whole but could not be stored under its name", kCreateErrorFormat);
      return 0;
  }
  return 0;
}

int TransferCommand(char letter, const Platform& platform, Link& link, const ServerConfig& config,
                    const char* argument, const char* callsign, const StationRights& rights) {
  TransferWindow window(platform.screen, &platform.clock);
  TransferEngine engine(link, platform.files, platform.clock, window, config.portNumber);
  engine.SetExtended(config.yapp.extended);
  engine.SetLog(&platform.log());
  engine.SetFinalPause(config.yapp.finalPauseMs);
  // Broken uploads are kept, and resumed, only for a while at all.
  const char* resumeCallsign = config.yapp.keepPartialHours > 0 ? callsign : nullptr;
  TransferLog& log = platform.log();
  return letter == 'U'
             ? UploadCommand(link, platform.files, config.areas, engine, argument, resumeCallsign, log, rights)
             : DownloadCommand(link, platform.files, config.areas, engine, argument, log);
}

}  // namespace korvane
