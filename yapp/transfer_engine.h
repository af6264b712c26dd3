// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "display/transfer_window.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "yapp/packet_reader.h"
#include "yapp/packets.h"
#include "yapp/transfer_context.h"

namespace korvane {

/// Sees every state change of the engine, for tracing and for tests.
class TransferTrace {
 public:
  virtual ~TransferTrace() = default;
  virtual void StateChanged(TransferState from, TransferState to) = 0;
};

/// The command's side of an upload that extended YAPP may resume.
class ResumeSource {
 public:
  virtual ~ResumeSource() = default;
  /// Bytes held for a file of this size from an earlier broken upload of
  /// the same file by the same station; file is then the handle to write on
  /// after them (the one it replaces is the source's to close). 0 when
  /// none, and file stays as it was.
  virtual int64_t Resume(int64_t size, FileHandle& file) = 0;
};

/// Send-Init repeats after the first one before the engine gives up.
constexpr int kInitRetriesMax = 6;

/// The YAPP state machine: sends or receives one file over the host port.
/// A command fills `transfer` (SetUpSend or SetUpReceive do it), calls
/// RunTransfer and reads transfer.result.
class TransferEngine {
 public:
  TransferEngine(Link& link, Files& files, Clock& clock, TransferWindow& window,
                 int16_t portNumber);
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  /// Readies a download of an open file; fileName is sent in the header.
  void SetUpSend(FileHandle file, const char* fileName, int64_t fileSize);
  /// Readies an upload into a created file that lives in directory (whose
  /// file system's free space decides on the header). False, and nothing
  /// set up, when the directory does not fit the record.
  bool SetUpReceive(FileHandle file, const char* fileName, const char* directory);
  /// Bounds the upload set up last (after SetUpReceive, before RunTransfer):
  /// a header that announces more than bytes is refused with reason, data
  /// that would take the file past it cancel the upload with reason, and
  /// nothing of it is kept either way. The area's room is such a bound of
  /// the engine's own. The reason is kept as given, so it must outlive the
  /// transfer (a constant text). False when kUploadLimitsMax bounds are set
  /// already.
  bool LimitUpload(int64_t bytes, std::string_view reason);

  /// Runs from transfer.state until Start; then transfer.result holds the
  /// outcome. Once the node no longer reports the station, the transfer
  /// ends at once with TransferLinkFailed and nothing more is sent. Receiving, the engine closes the file at its end and sets
  /// transfer.fileHandle to kNoFile; a file still open is the caller's to close.
  void RunTransfer();

  void SetTrace(TransferTrace* trace) { trace_ = trace; }
  /// Told when the first packet goes or comes and when the last is
  /// answered, so that the log's figures leave out the waits around them.
  void SetLog(TransferLog* log) { log_ = log; }
  /// Extended YAPP for the transfers set up from now on: the file's date in
  /// headers, checksums and resume when the station asks (or, receiving,
  /// when source holds data of the file).
  void SetExtended(bool extended, ResumeSource* source = nullptr) {
    extended_ = extended;
    resumeSource_ = source;
  }
  bool Extended() const { return extended_; }
  /// The pause after every transfer, before RunTransfer returns.
  void SetFinalPause(uint32_t milliseconds) { finalPauseMs_ = milliseconds; }
  int16_t PortNumber() const { return portNumber_; }

  TransferContext transfer;

 private:
  using Step = void (TransferEngine::*)();
  static const Step kSteps[kTransferStateCount];

  void StepSendInit();
  void StepSendInitRetry();
  void StepSendHeader();
  void StepSendData();
  void StepSendEof();
  void StepSendEOT();
  void StepRcvWait();
  void StepRcvHeader();
  void StepRcvData();
  void StepSndABORT();
  void StepWaitAbtAck();
  void StepRcdABORT();

  /// Every state change goes through here.
  void Enter(TransferState next);
  void FollowSendInitAnswer();
  void FollowResumeAnswer();
  void CheckHeader();
  /// The first bound that a file of this size would pass, the room last
  /// when withRoom; null when none.
  const UploadLimit* PassedLimit(int64_t size, bool withRoom) const;
  /// Data that would pass a bound: cancelled, and nothing of them kept.
  void CancelPastLimit(const UploadLimit& limit);
  /// What is in the file after a write that failed, since bytes taken
  /// before may be lost with it.
  void CountWhatWasStored();
  void NoteHowTheResumeWasMet();
  void Refuse(std::string_view reason);
  /// The station's NAK: it will not take the file, and says why.
  void RefusedByStation();
  bool StoreData();
  bool CloseReceivedFile();
  bool StationGone();
  void EndAsGone();
  void EndAsStopped();
  void FinalPause();
  void NoteFirstPacket();
  void CancelWith(int message);
  void CancelWith(int message, std::string_view reason);
  void CancelAsTimedOut();
  void Send(const FixedPacket& packet);
  void Send(const uint8_t* bytes, size_t count);
  /// Sends whether or not the station is still reported.
  void Write(const uint8_t* bytes, size_t count);
  /// A packet of lead byte, length and text (NAK or CAN with a reason).
  void SendText(uint8_t lead, std::string_view text);

  Link& link_;
  Files& files_;
  Clock& clock_;
  TransferWindow& window_;
  int16_t portNumber_;
  PacketReader reader_;
  TransferTrace* trace_ = nullptr;
  TransferLog* log_ = nullptr;
  bool firstPacketSeen_ = false;
  bool extended_ = false;
  ResumeSource* resumeSource_ = nullptr;
  uint32_t finalPauseMs_ = 5000;
  uint8_t dataBuffer_[kPayloadMax];
};

}  // namespace korvane
