// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string_view>

#include "yapp/transfer_context.h"

namespace korvane {

/// Indices of the status messages; the transfer states name them by these.
enum StatusMessage : int {
  kMessageNone = 0,
  kMessageBlank = 1,
  kMessageTitle = 2,
  kMessageEscHint = 3,
  kMessageInitializing = 4,
  kMessageReadyToSend = 5,
  kMessageReadyToReceive = 6,
  kMessageSendComplete = 7,
  kMessageCompletedOk = 8,
  kMessageReturning = 9,
  kMessageAbortSent = 10,
  kMessageCancelledByOther = 11,
  kMessageTimeout = 12,
  kMessageCancelled = 13,
  kMessageDisconnected = 14,
  kMessageUnexpected = 15,
};
constexpr int kStatusMessageCount = 16;
constexpr int kStatusMessageWidth = 38;
constexpr int kStateNameWidth = 10;

/// The name of each state, by its value; the retry shows as the first try.
constexpr std::string_view kStateNames[kTransferStateCount] = {
    "SendInit  ",  // SendInit
    "SendInit  ",  // SendInitRetry
    "SendHeader",  // SendHeader
    "SendData  ",  // SendData
    "SendEof   ",  // SendEof
    "SendEOT   ",  // SendEOT
    "RcvWait   ",  // RcvWait
    "RcvHeader ",  // RcvHeader
    "RcvData   ",  // RcvData
    "SndABORT  ",  // SndABORT
    "WaitAbtAck",  // WaitAbtAck
    "RcdABORT  ",  // RcdABORT
    "Start     ",  // Start
};

/// The message line's texts, 38 characters each but the first.
constexpr std::string_view kStatusMessages[kStatusMessageCount] = {
    "",
    "                                      ",
    "     YAPP File Transfer Protocol      ",
    "         Press <ESC> to Abort         ",
    "Initializing TNC                      ",
    "Ready to Send - Awaiting Rcv Ready    ",
    "Ready to Receive - Awaiting Send Ready",
    "SEND COMPLETE - Awaiting Final Ack    ",
    "TRANSFER COMPLETED OK                 ",
    "      Returning to Terminal Mode      ",
    "Abort Request Sent - Awaiting Ack     ",
    "Transfer cancelled by other station   ",
    "Transfer cancelled - Timeout          ",
    "Transfer cancelled                    ",
    "Transfer cancelled - DISCONNECTED     ",
    "Unexpected packet type during Send !  ",
};

/// The message each state puts up when shown; RcvHeader keeps the line as it is.
constexpr int kKeepMessage = -1;
constexpr int kStateMessages[kTransferStateCount] = {
    kMessageReadyToSend,       // SendInit
    kMessageReadyToSend,       // SendInitRetry
    kMessageBlank,             // SendHeader
    kMessageBlank,             // SendData
    kMessageSendComplete,      // SendEof
    kMessageCompletedOk,       // SendEOT
    kMessageReadyToReceive,    // RcvWait
    kKeepMessage,              // RcvHeader
    kMessageBlank,             // RcvData
    kMessageCancelled,         // SndABORT
    kMessageAbortSent,         // WaitAbtAck
    kMessageCancelledByOther,  // RcdABORT
    kMessageReturning,         // Start
};

}  // namespace korvane
