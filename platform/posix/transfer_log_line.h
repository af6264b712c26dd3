// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/transfer_log.h"

namespace korvane {

/// The lines of the transfer log, without their line end: the UTC time,
/// the callsign, then the event. Station texts (a refusal's reason) keep
/// only printable ASCII, so a line stays one line.
///
///   2026-12-20T11:55:02Z G4ABC connected from 127.0.0.1:41234
///   2026-12-20T11:55:09Z G4ABC D A HELLO.TXT size=1234 moved=1234 seconds=0.4 bps=3085 result=OK
///   2026-12-20T11:55:20Z G4ABC disconnected
///
/// A resumed transfer says where it began (start=N after size); a refusal
/// ends in "result=refused: why". A station, connection or upload turned
/// away by a rule has a line of its own, the refusal's name after "refused":
///
///   2026-12-20T11:56:40Z M0BAD refused denied from 127.0.0.1:41240: on the deny list
std::string ConnectedLine(std::time_t utc, std::string_view callsign, std::string_view origin);
std::string TransferLine(std::time_t utc, std::string_view callsign, const TransferEvent& event,
                         int64_t elapsedMs);
std::string DisconnectedLine(std::time_t utc, std::string_view callsign);
/// "2026-12-20T11:55:19Z G4ABC idle time-out: no command for 5 minutes"
std::string TimedOutLine(std::time_t utc, std::string_view callsign);
std::string RefusedLine(std::time_t utc, const RefusalEvent& event);

/// The word for an outcome, as TransferLine writes it.
const char* OutcomeWord(TransferOutcome outcome);

}  // namespace korvane
