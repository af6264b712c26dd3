// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include "node/callsign_pattern.h"
#include "node/station_call.h"

namespace korvane {

/// Who is served and who may upload, from node.cfg's deny, allow,
/// upload-allow and max-per-call. A rule left out keeps nobody out.
struct StationRules {
  CallsignPatterns deny;
  /// When given, only these are served.
  CallsignPatterns allow;
  /// When given, only these may upload.
  CallsignPatterns uploadAllow;
  /// Sessions at once from one callsign, any SSID; 0: no limit.
  int maxPerCall = 0;
  /// The most bytes one upload may bring (max-upload); -1: no bound.
  int64_t maxUpload = -1;
  /// Bytes one callsign (any SSID) may upload in any 24 hours
  /// (upload-quota); -1: no quota.
  int64_t uploadQuota = -1;
};

/// Why the rules keep a station out ("on the deny list"); empty when it is
/// served. deny wins over allow.
std::string KeptOutBy(const StationRules& rules, const StationCall& call);

bool MayUpload(const StationRules& rules, const StationCall& call);

/// The text a station that may not use the server gets before it is
/// disconnected, and nothing else.
constexpr char kDeniedText[] = "\r*** This callsign may not use this server\r";

}  // namespace korvane
