// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// The session's texts to the station, byte for byte.
constexpr char kTransparentMode[] = "TRANS\r";
constexpr char kDisconnect[] = "D\r";
constexpr char kWelcomeFormat[] = "\rWelcome %s to %s\r";
constexpr char kPromptFormat[] = "\r%s\r";
constexpr char kVersionReply[] = "\r\rKorvane YAPP File Server Ver 1.00\r";
constexpr char kUnrecognisedFormat[] = "\r\rUnrecognised command '%s'\r";
constexpr char kFileUnavailable[] = "\r\rSorry - File Unavailable\r";
constexpr char kTextFileStart[] = "\r\r";
/// U from a station that upload-allow leaves out; %s its callsign.
constexpr char kUploadNotOpenFormat[] = "\r\rUploads are not open to %s !!\r";

// Appended straight to the program directory, which therefore must end in a separator.
constexpr char kHelpFile[] = "korvane.hlp";
constexpr char kInfoFile[] = "korvane.inf";

}  // namespace korvane
