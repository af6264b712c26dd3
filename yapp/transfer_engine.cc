// SPDX-License-Identifier: GPL-2.0-or-later
#include "yapp/transfer_engine.h"

#include <algorithm>
#include <cstring>

#include "display/window_texts.h"

namespace korvane {

namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint32_t kFinalPauseStepMs = 100;

void CopyText(char* to, size_t room, const char* from) {
  const size_t length = strnlen(from, room - 1);
  std::memcpy(to, from, length);
  to[length] = '\0';
}

// Until the engine decides otherwise, an end is a cancel of our own.
void ResetOutcome(TransferContext& transfer) {
  transfer.outcome = TransferOutcome::kCancelledLocally;
  transfer.outcomeReason[0] = '\0';
}

void SetOutcome(TransferContext& transfer, TransferOutcome outcome, std::string_view reason = {}) {
  transfer.outcome = outcome;
  const size_t length = reason.size() < kOutcomeReasonMax ? reason.size() : kOutcomeReasonMax;
  if (length > 0) std::memcpy(transfer.outcomeReason, reason.data(), length);
  transfer.outcomeReason[length] = '\0';
}

}  // namespace

const TransferEngine::Step TransferEngine::kSteps[kTransferStateCount] = {
    &TransferEngine::StepSendInit,   &TransferEngine::StepSendInitRetry,
    &TransferEngine::StepSendHeader, &TransferEngine::StepSendData,
    &TransferEngine::StepSendEof,    &TransferEngine::StepSendEOT,
    &TransferEngine::StepRcvWait,    &TransferEngine::StepRcvHeader,
    &TransferEngine::StepRcvData,    &TransferEngine::StepSndABORT,
    &TransferEngine::StepWaitAbtAck, &TransferEngine::StepRcdABORT,
    nullptr,  // Start: the transfer is over
};

TransferEngine::TransferEngine(Link& link, Files& files, Clock& clock, TransferWindow& window,
                               int16_t portNumber)
    : link_(link),
      files_(files),
      clock_(clock),
      window_(window),
      portNumber_(portNumber),
      reader_(link, clock, portNumber, transfer) {}

void TransferEngine::SetUpSend(FileHandle file, const char* fileName, int64_t fileSize) {
  transfer.state = SendInit;
  transfer.result = TransferAborted;
  transfer.fileHandle = file;
  CopyText(transfer.fileName, sizeof transfer.fileName, fileName);
  transfer.fileSize = fileSize;
  transfer.uploadDirectory[0] = '\0';
  transfer.limitCount = 0;
  transfer.extended = extended_;
}

bool TransferEngine::SetUpReceive(FileHandle file, const char* fileName, const char* directory) {
  if (strnlen(directory, kDirectoryMax + 1) > kDirectoryMax) return false;
  transfer.state = RcvWait;
  transfer.result = TransferAborted;
  transfer.fileHandle = file;
  CopyText(transfer.fileName, sizeof transfer.fileName, fileName);
  transfer.fileSize = 0;
  CopyText(transfer.uploadDirectory, sizeof transfer.uploadDirectory, directory);
  transfer.limitCount = 0;
  transfer.extended = extended_;
  return true;
}

bool TransferEngine::LimitUpload(int64_t bytes, std::string_view reason) {
  if (transfer.limitCount >= kUploadLimitsMax) return false;
  transfer.limits[transfer.limitCount++] = UploadLimit{bytes, reason};
  return true;
}

void TransferEngine::RunTransfer() {
  std::memset(transfer.headerText, 0, sizeof transfer.headerText);
  transfer.bytesMoved = 0;
  transfer.fileComplete = false;
  transfer.checksums = false;
  transfer.keepForResume = false;
  transfer.startOffset = 0;
  transfer.cancelReason = {};
  transfer.fileDateKnown = false;
  transfer.announcedSize = -1;
  transfer.resumeOffer = ResumeOffer::kNone;
  transfer.dataCutShort = false;
  transfer.stopRequested = false;
  firstPacketSeen_ = false;
  transfer.room = UploadLimit{-1, {}};
  transfer.limitPassed = false;
  ResetOutcome(transfer);
  window_.DrawTransferWindow();
  window_.ShowMessage(kMessageInitializing);
  for (;;) {
    // A stop seen inside a step ends the transfer even where that step
    // ended it otherwise.
    if (transfer.stopRequested) {
      EndAsStopped();
      break;
    }
    if (transfer.state == Start) break;
    // Asked before every step, the first one too, so that a step never
    // sends to a station that is gone. A stop makes it gone as well.
    if (StationGone()) {
      if (link_.ReadLocalKey() == kKeyStop) {
        EndAsStopped();
      } else {
        EndAsGone();
      }
      break;
    }
    window_.ShowState(transfer);
    const Step step = kSteps[transfer.state];
    if (step != nullptr) (this->*step)();
  }
  if (log_ != nullptr && firstPacketSeen_) log_->LastAnswer();
  window_.ShowPendingByteCount();
  link_.Echo(kBell);
  FinalPause();
  window_.ShowMessage(kMessageReturning);
  window_.ClearScreen();
}

void TransferEngine::Enter(TransferState next) {
  const TransferState from = transfer.state;
  transfer.state = next;
  if (trace_ != nullptr) trace_->StateChanged(from, next);
}

// Gone once the node no longer reports the station and nothing it sent
// before is left to read: no answer can come any more.
bool TransferEngine::StationGone() {
  return link_.PortDataReady(portNumber_) == 0 && link_.StationGone(portNumber_);
}

// Nothing more goes to a station that is gone, not even a cancel, and no
// wait is made for it.
void TransferEngine::EndAsGone() {
  transfer.result = TransferLinkFailed;
  window_.ShowMessage(kMessageDisconnected);
  Enter(Start);
}

// Asked to stop: the station is told why, and no answer is awaited. The
// node counts it gone already, but what is written now still leaves before
// the disconnect. A file that came whole stays received.
void TransferEngine::EndAsStopped() {
  transfer.stopRequested = false;
  if (transfer.result != TransferOk) {
    transfer.result = TransferLinkFailed;
    SetOutcome(transfer, TransferOutcome::kStopped);
  }
  window_.ShowMessage(kMessageAbortSent);
  const uint8_t head[2] = {kCan, static_cast<uint8_t>(kServerStoppingReason.size())};
  Write(head, sizeof head);
  Write(reinterpret_cast<const uint8_t*>(kServerStoppingReason.data()), kServerStoppingReason.size());
  Enter(Start);
}

// The operator's moment to read the outcome. It ends as soon as the station
// is gone, so that the next one never waits for a station that has left.
void TransferEngine::FinalPause() {
  for (uint32_t paused = 0; paused < finalPauseMs_ && !StationGone(); paused += kFinalPauseStepMs) {
    clock_.Pause(std::min(kFinalPauseStepMs, finalPauseMs_ - paused));
  }
}

void TransferEngine::NoteFirstPacket() {
  if (firstPacketSeen_) return;
  firstPacketSeen_ = true;
  if (log_ != nullptr) log_->FirstPacket();
}

void TransferEngine::Send(const uint8_t* bytes, size_t count) {
  // Not even the answer to a packet that came whole just before the station went.
  if (StationGone()) return;
  Write(bytes, count);
}

void TransferEngine::Write(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) link_.PortWriteByte(portNumber_, bytes[i]);
}

void TransferEngine::Send(const FixedPacket& packet) { Send(packet.bytes, sizeof packet.bytes); }

void TransferEngine::SendText(uint8_t lead, std::string_view text) {
  const uint8_t head[2] = {lead, static_cast<uint8_t>(text.size())};
  Send(head, sizeof head);
  Send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void TransferEngine::CancelWith(int message) {
  window_.ShowMessage(message);
  Enter(SndABORT);
}

void TransferEngine::CancelWith(int message, std::string_view reason) {
  transfer.cancelReason = reason;
  SetOutcome(transfer, TransferOutcome::kCancelledLocally, reason);
  CancelWith(message);
}

// The station stopped answering: the link has failed, and our cancel follows.
void TransferEngine::CancelAsTimedOut() {
  transfer.result = TransferLinkFailed;
  SetOutcome(transfer, TransferOutcome::kTimeout);
  CancelWith(kMessageTimeout);
}

// --- Sending ---

void TransferEngine::StepSendInit() {
  transfer.initRetries = 0;
  NoteFirstPacket();
  Send(kSendInitPacket);
  reader_.ReadPacket();
  FollowSendInitAnswer();
}

void TransferEngine::StepSendInitRetry() {
  // The time-out that led here is not final yet.
  transfer.result = TransferAborted;
  if (++transfer.initRetries > kInitRetriesMax) {
    CancelAsTimedOut();
    return;
  }
  Send(kSendInitPacket);
  reader_.ReadPacket();
  FollowSendInitAnswer();
}

void TransferEngine::FollowSendInitAnswer() {
  switch (transfer.packetKind) {
    case PktRcvReady: Enter(SendHeader); return;
    case PktRcvFile: Enter(SendData); return;  // the station wants no header
    case PktNotReady: RefusedByStation(); return;
    case PktCancel: Enter(RcdABORT); return;
    case PktRcvInit: Enter(SendInit); return;  // a fresh start
    case PktText: return;  // the same state again: ENQ 01 once more
    case PktTimeout: Enter(SendInitRetry); return;
    default: CancelWith(kMessageCancelled); return;
  }
}

void TransferEngine::StepSendHeader() {
  uint8_t packet[kHeaderPacketMax];
  // Extended: the date field tells the station that checksums and resume
  // are understood.
  transfer.fileDateKnown = transfer.extended &&
                           files_.GetFileTime(transfer.fileHandle, transfer.fileDate.date, transfer.fileDate.time);
  const size_t length =
      transfer.fileDateKnown ? BuildHeaderPacket(transfer.fileName, transfer.fileSize, transfer.fileDate, packet)
                             : BuildHeaderPacket(transfer.fileName, transfer.fileSize, packet);
  Send(packet, length);

  // The window's copy: the name filled to 15 characters, NUL, size text, NUL.
  std::memset(transfer.headerText, 0, sizeof transfer.headerText);
  const size_t nameLength = strnlen(transfer.fileName, kFileNameMax);
  constexpr size_t kNameWidth = 15;
  std::memset(transfer.headerText, ' ', kNameWidth);
  std::memcpy(transfer.headerText, transfer.fileName, nameLength);
  FormatSizeText(transfer.fileSize, transfer.headerText + kNameWidth + 1);
  window_.ShowHeader(transfer);

  reader_.ReadPacket();
  switch (transfer.packetKind) {
    case PktRcvFile: Enter(SendData); return;
    case PktRcvFileChecksum:  // read only in extended YAPP
      transfer.checksums = true;
      Enter(SendData);
      return;
    case PktNotReady:
      if (transfer.extended) {
        FollowResumeAnswer();
      } else {
        RefusedByStation();
      }
      return;
    case PktCancel: Enter(RcdABORT); return;
    case PktText: return;  // the header once more
    case PktTimeout: CancelAsTimedOut(); return;
    default: CancelWith(kMessageCancelled); return;
  }
}

// A NAK to the header: a refusal, or the station's request to go on from
// what it holds already.
void TransferEngine::FollowResumeAnswer() {
  int64_t offset = 0;
  bool checksums = false;
  switch (ParseResumeAnswer(transfer.payload, static_cast<size_t>(transfer.payloadLength), offset, checksums)) {
    case ResumeAnswer::kNone: RefusedByStation(); return;
    case ResumeAnswer::kMalformed: CancelWith(kMessageCancelled, kBadResumeReason); return;
    case ResumeAnswer::kResume: break;
  }
  if (offset > transfer.fileSize) {
    CancelWith(kMessageCancelled, kResumeBeyondEndReason);
    return;
  }
  if (files_.Seek(transfer.fileHandle, offset) != offset) {
    CancelWith(kMessageCancelled);
    return;
  }
  transfer.checksums = checksums;
  transfer.startOffset = offset;
  transfer.bytesMoved = offset;
  window_.ShowByteCount(transfer);
  // Nothing left to send: straight to the end of file.
  Enter(offset == transfer.fileSize ? SendEof : SendData);
}

void TransferEngine::StepSendData() {
  const int key = link_.ReadLocalKey();
  if (key == kKeyEsc) {
    Enter(SndABORT);
    return;
  }
  if (key == kKeyStop) {
    transfer.stopRequested = true;
    return;
  }
  if (link_.PortDataReady(portNumber_) != 0) {
    reader_.ReadPacket();
    if (transfer.packetKind == PktCancel) {
      Enter(RcdABORT);
      return;
    }
    if (transfer.packetKind != PktText) {
      CancelWith(kMessageUnexpected);
      return;
    }
  }

  const int64_t count = files_.Read(transfer.fileHandle, dataBuffer_, kPayloadMax);
  if (count < 0 || count > kPayloadMax) {
    // A file that cannot be read is not sent short as if it had ended.
    CancelWith(kMessageCancelled);
    return;
  }
  if (count > 0) {
    const uint8_t lead[2] = {kStx, static_cast<uint8_t>(count == kPayloadMax ? 0 : count)};
    Send(lead, sizeof lead);
    Send(dataBuffer_, static_cast<size_t>(count));
    if (transfer.checksums) {
      const uint8_t sum = DataChecksum(dataBuffer_, static_cast<size_t>(count));
      Send(&sum, 1);
    }
  }
  if (count < kPayloadMax) Enter(SendEof);
  transfer.bytesMoved += count;
  window_.ShowByteCount(transfer);
}

void TransferEngine::StepSendEof() {
  Send(kEofPacket);
  reader_.ReadPacket();
  switch (transfer.packetKind) {
    case PktAckEof: Enter(SendEOT); return;
    case PktText: return;  // ETX 01 once more
    case PktTimeout: CancelAsTimedOut(); return;
    case PktCancel:
      // The station ended it, though a cancel here gets one of ours.
      SetOutcome(transfer, TransferOutcome::kCancelledByStation);
      CancelWith(kMessageCancelled);
      return;
    default: CancelWith(kMessageCancelled); return;
  }
}

void TransferEngine::StepSendEOT() {
  Send(kEotPacket);
  reader_.ReadPacket();
  switch (transfer.packetKind) {
    case PktAckEot:
      transfer.result = TransferOk;
      Enter(Start);
      return;
    case PktText: return;  // EOT 01 once more
    default: Enter(Start); return;  // result stays, LinkFailed after a time-out
  }
}

// --- Receiving ---

void TransferEngine::StepRcvWait() {
  reader_.ReadPacket();
  switch (transfer.packetKind) {
    case PktSendInit:
      NoteFirstPacket();
      window_.ShowMessage(kMessageBlank);
      Send(kRcvReadyPacket);
      Enter(RcvHeader);
      return;
    case PktCancel: Enter(RcdABORT); return;
    case PktText: return;
    case PktTimeout: CancelAsTimedOut(); return;
    default: CancelWith(kMessageCancelled); return;
  }
}

void TransferEngine::StepRcvHeader() {
  reader_.ReadPacket();
  switch (transfer.packetKind) {
    case PktSendInit: return;  // a repeat is not answered again
    case PktHeader: CheckHeader(); return;
    case PktEot:
      Send(kAckEotPacket);
      Enter(Start);
      return;
    case PktCancel: Enter(RcdABORT); return;
    case PktText: return;
    case PktTimeout: CancelAsTimedOut(); return;
    default: CancelWith(kMessageCancelled); return;
  }
}

void TransferEngine::RefusedByStation() {
  const auto length = static_cast<size_t>(transfer.payloadLength);
  SetOutcome(transfer, TransferOutcome::kRefused,
             std::string_view(reinterpret_cast<const char*>(transfer.payload), length));
  Enter(Start);
}

void TransferEngine::Refuse(std::string_view reason) {
  // After the one file has come whole, a refused second header changes nothing.
  if (transfer.result != TransferOk) SetOutcome(transfer, TransferOutcome::kRefused, reason);
  SendText(kNak, reason);
  Enter(Start);
}

void TransferEngine::CheckHeader() {
  // One file per upload: the one file is closed and stays as it is.
  if (transfer.fileComplete) {
    Refuse(kOneFileReason);
    return;
  }
  const size_t length = static_cast<size_t>(transfer.payloadLength);
  const size_t kept = length < kHeaderTextMax ? length : kHeaderTextMax;
  std::memset(transfer.headerText, 0, sizeof transfer.headerText);
  std::memcpy(transfer.headerText, transfer.payload, kept);

  const int64_t size = HeaderSize(transfer.payload, length);
  bool hasDate = false;
  if (transfer.extended) {
    transfer.fileDateKnown = HeaderDate(transfer.payload, length, hasDate, transfer.fileDate);
  }
  transfer.announcedSize = size;
  // Before any resume: what a broken upload left stays as it was.
  if (const UploadLimit* passed = PassedLimit(size, false)) {
    transfer.limitPassed = true;
    Refuse(passed->reason);
    return;
  }
  // Extended: what a broken upload of this file left is taken up again.
  int64_t held = 0;
  if (transfer.extended && resumeSource_ != nullptr && size > 0) {
    held = resumeSource_->Resume(size, transfer.fileHandle);
  }
  transfer.startOffset = held;
  transfer.bytesMoved = held;
  // The room holds for the data as they come, whatever the header said.
  // Unknown free space does not refuse: a write that fails still cancels.
  const int64_t freeBytes = files_.FreeSpace(transfer.uploadDirectory);
  if (freeBytes >= 0) {
    constexpr int64_t kMost = INT64_MAX;
    transfer.room = UploadLimit{freeBytes > kMost - held ? kMost : held + freeBytes, kNoSpaceReason};
  }
  if (PassedLimit(size, true) != nullptr) {
    transfer.keepForResume = held > 0;  // what is held waits for more room
    Refuse(kNoSpaceReason);
    return;
  }
  window_.ShowHeader(transfer);
  // A station that sends the date field speaks checksums too.
  transfer.checksums = hasDate;
  if (held > 0) {
    window_.ShowByteCount(transfer);
    uint8_t packet[kResumePacketMax];
    Send(packet, BuildResumePacket(held, transfer.checksums, packet));
    transfer.resumeOffer = ResumeOffer::kAwaited;
  } else {
    Send(transfer.checksums ? kRcvFileChecksumPacket : kRcvFilePacket);
  }
  Enter(RcvData);
}

const UploadLimit* TransferEngine::PassedLimit(int64_t size, bool withRoom) const {
  for (int16_t i = 0; i < transfer.limitCount; ++i) {
    if (size > transfer.limits[i].bytes) return &transfer.limits[i];
  }
  if (withRoom && transfer.room.bytes >= 0 && size > transfer.room.bytes) return &transfer.room;
  return nullptr;
}

void TransferEngine::CancelPastLimit(const UploadLimit& limit) {
  transfer.limitPassed = true;
  transfer.cancelReason = limit.reason;
  SetOutcome(transfer, TransferOutcome::kRefused, limit.reason);
  CancelWith(kMessageCancelled);
}

void TransferEngine::CountWhatWasStored() {
  const int64_t stored = files_.StoredSize(transfer.fileHandle);
  if (stored >= 0 && stored < transfer.bytesMoved) transfer.bytesMoved = stored;
}

bool TransferEngine::StoreData() {
  const auto length = static_cast<size_t>(transfer.payloadLength);
  const int64_t written = files_.Write(transfer.fileHandle, transfer.payload, length);
  return written == static_cast<int64_t>(length);
}

bool TransferEngine::CloseReceivedFile() {
  const bool closed = files_.Close(transfer.fileHandle);
  // Gone either way: the caller must not close it a second time.
  transfer.fileHandle = kNoFile;
  transfer.fileComplete = closed;
  return closed;
}

// What first comes after a resume answer tells whether the station went on
// from there. A station that cannot resume stops, says nothing or something
// else; text packets say nothing yet, and a lost link is the path's doing,
// not the station's answer, whatever the reader made of it: where the link's
// end stops the process, the stop comes in as an ESC.
void TransferEngine::NoteHowTheResumeWasMet() {
  // A stop is the server's doing: the station never had its chance.
  if (transfer.stopRequested) return;
  switch (transfer.packetKind) {
    case PktData:
    case PktEof: transfer.resumeOffer = ResumeOffer::kTaken; return;
    case PktText: return;
    case PktNone:  // an ESC, or a lead byte of no packet
    case PktTimeout:
      if (transfer.dataCutShort) {
        transfer.resumeOffer = ResumeOffer::kTaken;
      } else if (!StationGone()) {
        transfer.resumeOffer = ResumeOffer::kIgnored;
      }
      return;
    default: transfer.resumeOffer = ResumeOffer::kIgnored; return;
  }
}

void TransferEngine::StepRcvData() {
  reader_.ReadPacket();
  if (transfer.resumeOffer == ResumeOffer::kAwaited) NoteHowTheResumeWasMet();
  switch (transfer.packetKind) {
    case PktData:
      // A damaged packet is not stored; what came before it stays for resume.
      if (transfer.checksums &&
          DataChecksum(transfer.payload, static_cast<size_t>(transfer.payloadLength)) != transfer.checksum) {
        transfer.keepForResume = true;
        CancelWith(kMessageCancelled, kChecksumErrorReason);
        return;
      }
      if (const UploadLimit* passed = PassedLimit(transfer.bytesMoved + transfer.payloadLength, true)) {
        CancelPastLimit(*passed);
        return;
      }
      // A file that cannot be stored whole is never reported as received.
      if (!StoreData()) {
        CountWhatWasStored();
        transfer.keepForResume = true;
        CancelWith(kMessageCancelled);
        return;
      }
      transfer.bytesMoved += transfer.payloadLength;
      window_.ShowByteCount(transfer);
      return;
    case PktEof:
      // The date goes on last: nothing is written after it.
      if (transfer.fileDateKnown) {
        files_.SetFileTime(transfer.fileHandle, transfer.fileDate.date, transfer.fileDate.time);
      }
      // Bytes held back go out by now; a failure on the way loses some.
      CountWhatWasStored();
      if (!CloseReceivedFile()) {
        CancelWith(kMessageCancelled);
        return;
      }
      transfer.result = TransferOk;
      window_.ShowMessage(kMessageCompletedOk);
      Send(kAckEofPacket);
      Enter(RcvHeader);
      return;
    case PktCancel: Enter(RcdABORT); return;
    case PktText: return;
    case PktTimeout: CancelAsTimedOut(); return;
    default: CancelWith(kMessageCancelled); return;
  }
}

// --- Cancelling ---

void TransferEngine::StepSndABORT() {
  // CAN 00 but where extended YAPP has a reason to give.
  SendText(kCan, transfer.cancelReason);
  Enter(WaitAbtAck);
}

void TransferEngine::StepWaitAbtAck() {
  window_.ShowMessage(kMessageAbortSent);
  reader_.ReadPacket();
  switch (transfer.packetKind) {
    case PktCancelAck: Enter(Start); return;
    case PktNone: Enter(Start); return;  // local ESC, or nothing usable
    case PktTimeout:
      transfer.result = TransferLinkFailed;
      Enter(Start);
      return;
    case PktCancel:
      Send(kCancelAckPacket);  // theirs is acknowledged; ours still waits
      return;
    default: return;  // data and text are ignored here
  }
}

void TransferEngine::StepRcdABORT() {
  SetOutcome(transfer, TransferOutcome::kCancelledByStation);
  window_.ShowMessage(kMessageCancelledByOther);
  Send(kCancelAckPacket);
  Enter(Start);
}

}  // namespace korvane
