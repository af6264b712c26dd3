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

}  // namespace

int DownloadCommand(Link& link, Files& files, const AreaTable& areas, TransferEngine& engine,
                    const char* argument) {
  FileChoice choice;
  if (!ChooseFile(link, areas, FileDirection::kDownload, argument, choice)) return 0;
  // The size comes from the directory entry; no entry, no file.
  DirEntry entry;
  const bool listed = files.FindFirst(choice.path, kSearchFiles, entry);
  const FileHandle file = listed ? files.OpenRead(choice.path) : kNoFile;
  if (file == kNoFile) {
    ReplyWithName(link, kNotFoundFormat, choice.name);
    return 0;
  }
  engine.SetUpSend(file, choice.name, entry.size);
  engine.RunTransfer();
  files.Close(file);
  return Report(link, engine.transfer.result, kDownloadOk);
}

int UploadCommand(Link& link, Files& files, const AreaTable& areas, TransferEngine& engine,
                  const char* argument, const char* resumeCallsign) {
  FileChoice choice;
  if (!ChooseFile(link, areas, FileDirection::kUpload, argument, choice)) return 0;
  const FileHandle existing = files.OpenRead(choice.path);
  if (existing != kNoFile) {
    files.Close(existing);
    ReplyWithName(link, kExistsFormat, choice.name);
    return 0;
  }
  // The data arrive in a hidden file; an upload of the name still running
  // counts as a file that exists.
  ArrivingUpload upload(files, choice.path, resumeCallsign);
  switch (upload.Begin()) {
    case ArrivingUpload::Outcome::kOk: break;
    case ArrivingUpload::Outcome::kTaken: ReplyWithName(link, kExistsFormat, choice.name); return 0;
    case ArrivingUpload::Outcome::kFailed: ReplyWithName(link, kCreateErrorFormat, choice.name); return 0;
  }
  engine.SetExtended(engine.Extended(), &upload);
  if (!engine.SetUpReceive(upload.Data(), choice.name, choice.area->path)) {
    files.Close(upload.Data());
    ReplyWithName(link, kCreateErrorFormat, choice.name);
    return 0;
  }
  link.SendToUser(kReadyToReceive);
  engine.RunTransfer();
  const TransferResult result = engine.transfer.result;
  if (engine.transfer.fileHandle != kNoFile) {
    files.Close(engine.transfer.fileHandle);
    engine.transfer.fileHandle = kNoFile;
  }
  engine.SetExtended(engine.Extended());
  if (result != TransferOk) {
    // A lost station, a time-out or a damaged packet leave the data for a
    // resume; a cancel by either side does not.
    const bool broken = result == TransferLinkFailed || engine.transfer.checksumFailed;
    if (broken && engine.transfer.extended && engine.transfer.bytesMoved > 0) {
      upload.Keep(engine.transfer.announcedSize);
    } else {
      upload.Discard();
    }
    return Report(link, result, kUploadOk);
  }
  // Only a whole file appears, and never over one that appeared meanwhile.
  switch (upload.Place()) {
    case ArrivingUpload::Outcome::kOk: return Report(link, result, kUploadOk);
    case ArrivingUpload::Outcome::kTaken: ReplyWithName(link, kExistsFormat, choice.name); return 0;
    case ArrivingUpload::Outcome::kFailed: ReplyWithName(link, kCreateErrorFormat, choice.name); return 0;
  }
  return 0;
}

int TransferCommand(char letter, const Platform& platform, Link& link, const ServerConfig& config,
                    const char* argument, const char* callsign) {
  TransferWindow window(platform.screen);
  TransferEngine engine(link, platform.files, platform.clock, window, config.portNumber);
  engine.SetExtended(config.yapp.extended);
  // Broken uploads are kept, and resumed, only for a while at all.
  const char* resumeCallsign = config.yapp.keepPartialHours > 0 ? callsign : nullptr;
  return letter == 'U'
             ? UploadCommand(link, platform.files, config.areas, engine, argument, resumeCallsign)
             : DownloadCommand(link, platform.files, config.areas, engine, argument);
}

}  // namespace korvane
