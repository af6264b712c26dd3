// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tests/e2e/e2e_server.h"
#include "tools/korvane-station/yapp_outcome.h"

namespace korvane::e2e {

/// How a test station breaks its transfer on purpose.
struct Breakage {
  /// Drop the link once this many bytes of the file have moved.
  std::optional<uint64_t> dropAt;
  /// Spoil, in flight, the checksum of the data packet that carries this
  /// byte of the file (counted from 0).
  std::optional<uint64_t> spoilAt;
};

/// What became of a broken transfer.
struct BrokenTransfer {
  station::Outcome outcome = station::Outcome::kGoing;  // kGoing: the link was dropped under way
  std::string error;                 // the YAPP engine's, once it failed
  uint64_t moved = 0;                // the offset in the file reached
  bool checksums = false;            // the data packets carried checksums
  std::optional<uint64_t> resumedAt; // where the peer had the transfer go on from
  std::optional<uint32_t> date;      // a download's header date field
  std::string textAfter;             // what the server said after the transfer, up to its prompt
};

// A station in the test's own process that runs one YAPP transfer with
// korvane-station's engine, offering checksums, and breaks it as asked; it
// closes the link at the end. A transfer that is not broken runs to its end.

/// Logs in as callsign and downloads area/name, appending to localPath.
BrokenTransfer BreakDownload(E2eServer& server, const std::string& callsign, const std::string& area,
                             const std::string& name, const std::string& localPath, const Breakage& breakage);
/// Logs in as callsign and uploads bytes as area/name, with the date field.
BrokenTransfer BreakUpload(E2eServer& server, const std::string& callsign, const std::string& area,
                           const std::string& name, const std::string& bytes, const Breakage& breakage);
/// The same over a link whose session is at its prompt (a server on
/// standard input and output, say).
BrokenTransfer BreakUpload(StationSocket& link, const std::string& area, const std::string& name,
                           const std::string& bytes, const Breakage& breakage);

}  // namespace korvane::e2e
