// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cinttypes>

namespace korvane {

/// The D, U and W commands' texts to the station, byte for byte.
constexpr char kForgotArea[] = "\r\rYou forgot to specify a file area!!\r";
constexpr char kAreaAtoZ[] = "\r\rPlease specify the area as A to Z !!\r";
constexpr char kAreaNotActiveFormat[] = "\r\rArea %c not active !!\r";
constexpr char kCannotDownloadFormat[] = "\r\rYou cannot download from area %c !!\r";
constexpr char kCannotUploadFormat[] = "\r\rYou cannot upload to area %c !!\r";
constexpr char kForgotFile[] = "\r\rYou forgot to specify a file !!\r";
constexpr char kNotFoundFormat[] = "\r\rFile '%s' not found !!\r";
constexpr char kExistsFormat[] = "\r\rFile '%s' already exists !!\r";
constexpr char kCreateErrorFormat[] = "\r\rError in creating file '%s' !!\r";
constexpr char kReadyToReceive[] = "\rReady to receive file\r";
constexpr char kDownloadOk[] = "\r\rTransfer OK\r";
constexpr char kUploadOk[] = "\rTransfer OK\r";  // one CR only, unlike the download's
constexpr char kTransferAborted[] = "\r\rTransfer aborted\r";

constexpr char kAreaHeader[] = "\r\rArea D U Description\r";
constexpr char kAreaRule[] = "==== = = ========================================\r";
constexpr char kAreaRowFormat[] = "  %c  %c %c %-40s\r";
constexpr char kAreaRowAloneFormat[] = "  %c  %c %c %-40s\r\r";
/// Sizes are 64-bit: the number widens past 99,999K instead of wrapping.
constexpr char kEntryFormat[] = "%-12s %5" PRId64 "K";
constexpr char kEntrySeparator[] = " ";
constexpr char kLineEnd[] = "\r";
constexpr char kTotalFormat[] = "\rTotal %d file(s) in %6" PRId64 "K, %8" PRId64 "K free\r";

constexpr char kAreaInfoFile[] = "area.inf";
constexpr char kAllFiles[] = "*.*";

}  // namespace korvane
