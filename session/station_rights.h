// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string_view>

namespace korvane {

/// The reasons an upload past a station's bounds is refused or cancelled
/// with, as the area's room is with "Out Of Disc Space".
constexpr std::string_view kTooLargeReason = "File too large";
constexpr std::string_view kQuotaReason = "Upload quota exceeded";

/// One station's upload quota, kept by the program for its callsign (any
/// SSID) across processes and restarts.
class UploadQuota {
 public:
  virtual ~UploadQuota() = default;
  /// The bytes the station may still upload, held for the upload about to
  /// begin until Settle; -1: no bound.
  virtual int64_t Hold() = 0;
  /// The upload is over; placed bytes (0: none) count from now on.
  virtual void Settle(int64_t placedBytes) = 0;
};

/// What the sysop's rules let one station do, decided as its session starts.
struct StationRights {
  bool mayUpload = true;
  /// The most bytes one upload may bring; -1: no bound.
  int64_t maxUpload = -1;
  /// The station's upload quota; none: no quota. The policy's, for the session.
  UploadQuota* quota = nullptr;
};

/// Where a session learns a station's rights; the program's rules stand
/// behind it. Without one a station may do all a session offers.
class StationPolicy {
 public:
  virtual ~StationPolicy() = default;
  /// station: the callsign with its SSID, as the session has it.
  virtual StationRights RightsOf(const char* station) const = 0;
};

}  // namespace korvane
