#pragma once
#include <cstdint>

#include "platform/files.h"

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
};

constexpr int kPayloadMax = 256;
constexpr int kFileNameMax = 12;
constexpr int kHeaderTextMax = 255;
/// Room for the directory of an upload area (a configured path is far shorter).
constexpr int kDirectoryMax = 127;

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
};

}  // namespace korvane
