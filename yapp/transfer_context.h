// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/transfer_log.h"

namespace korvane {

/// The transfer states; their order indexes the state-name table.
enum TransferState : int16_t {
  SendInit,
  SendInitRetry,
  SendHeader,
  SendData,
  SendEof,
  SendEOT,
  RcvWait,
  RcvHeader,
  RcvData,
  SndABORT,
  WaitAbtAck,
  RcdABORT,
  Start,
};
constexpr int kTransferStateCount = 13;

/// Receiving: what became of the server's resume answer to an upload.
enum class ResumeOffer : int16_t {
  kNone,     // none was sent
  kAwaited,  // sent; since then only text packets came, or the link was lost
  kTaken,    // data came after it (or the end of file, when all was held)
  kIgnored,  // silence until the time-out, a cancel, or anything else came
};

enum TransferResult : int16_t {
  TransferAborted = 0,
  TransferOk = 1,
  TransferLinkFailed = 2,
};

enum PacketKind : int16_t {
  PktNone,
  PktRcvReady,
  PktRcvFile,
  PktSendInit,
  PktHeader,
  PktData,
  PktEof,
  PktEot,
  PktNotReady,
  PktCancel,
  PktCancelAck,
  PktRcvInit,
  PktText,
  PktEnqOther,
  PktTimeout,
  PktAckEof,
  PktAckEot,
  /// Extended YAPP only: ACK ACK, the header accepted with checksums.
  PktRcvFileChecksum,
};

constexpr int kPayloadMax = 256;
constexpr int kFileNameMax = 12;
constexpr int kHeaderTextMax = 255;
/// Room for the directory of an upload area (a configured path is far shorter).
constexpr int kDirectoryMax = 127;
/// Room for why a transfer was refused (a station's reason is cut).
constexpr int kOutcomeReasonMax = 63;

/// A bound on the size an upload's file may reach (the data a resume took
/// up included), and the reason it is refused or cancelled with beyond it.
struct UploadLimit {
  int64_t bytes = 0;
  std::string_view reason;
};
/// Bounds a command may set on one upload, besides the area's room.
constexpr int kUploadLimitsMax = 4;

/// A file's time of last change as DOS keeps it: date word, time word.
struct DosDateTime {
  uint16_t date = 0;
  uint16_t time = 0;
};

/// The one transfer in progress. Sizes are 64-bit: today's disks hold more
/// than a signed 32-bit count can say.
struct TransferContext {
  TransferState state = Start;
  PacketKind packetKind = PktNone;
  uint8_t payload[kPayloadMax] = {};
  int16_t payloadLength = 0;
  FileHandle fileHandle = kNoFile;
  char fileName[kFileNameMax + 1] = {};
  int64_t fileSize = 0;
  int64_t bytesMoved = 0;
  /// Name field, NUL, size field, NUL; every byte after them is NUL too, so
  /// a header without its NULs still ends inside the buffer.
  char headerText[kHeaderTextMax + 1] = {};
  int16_t initRetries = 0;
  TransferResult result = TransferAborted;
  /// Receiving: the directory that holds the upload file; its file system's
  /// free space decides whether a header is accepted.
  char uploadDirectory[kDirectoryMax + 1] = {};
  /// Receiving: the file's end has arrived and the file is closed; it is
  /// never written again.
  bool fileComplete = false;

  // Extended YAPP; all of it stays unused in plain YAPP.
  /// The transfer speaks extended YAPP: dates, checksums, resume.
  bool extended = false;
  /// Every data packet carries a checksum byte after its data (YAPP-C).
  bool checksums = false;
  /// The checksum byte of the last data packet read with checksums.
  uint8_t checksum = 0;
  /// Where the data of this transfer began: 0, or where it resumed.
  int64_t startOffset = 0;
  /// Reason text of the server's next cancel; empty gives CAN 00.
  std::string_view cancelReason;
  /// Receiving: the data so far stay for a resume though the transfer did
  /// not end well: a damaged packet, a failed write, too little space for
  /// the rest of a resumed upload.
  bool keepForResume = false;
  /// Receiving: a resume answer and how the station met it. A station that
  /// ignored it cannot resume (the Linux `call` stops at any NAK to its
  /// header), so what is held should not be offered to it again.
  ResumeOffer resumeOffer = ResumeOffer::kNone;
  /// A wait failed (or an ESC broke it off) inside a data packet: some of one had come.
  bool dataCutShort = false;
  /// The server is asked to stop: the transfer ends at the next step, and
  /// the station is told why.
  bool stopRequested = false;
  /// Receiving: the size the station's header announced; -1 before one.
  int64_t announcedSize = -1;
  /// Receiving: the bounds the command set before the transfer.
  UploadLimit limits[kUploadLimitsMax];
  int16_t limitCount = 0;
  /// Receiving: the room the area had at the header, as a bound; bytes -1
  /// while unknown.
  UploadLimit room{-1, {}};
  /// Receiving: the header or the data passed a bound; nothing of the
  /// upload is kept, whatever else broke it.
  bool limitPassed = false;
  /// The file's date: sending, sent in the header when known; receiving,
  /// given to the stored file when the header carried a valid one.
  DosDateTime fileDate;
  bool fileDateKnown = false;
  /// Why it ended, for the log: set where the engine decides; the result
  /// still says whether the session goes on.
  TransferOutcome outcome = TransferOutcome::kCancelledLocally;
  char outcomeReason[kOutcomeReasonMax + 1] = {};
};

}  // namespace korvane
