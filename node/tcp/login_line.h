// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "node/station_call.h"

namespace korvane {

/// The first line a station sends over TCP: its callsign. The line ends at
/// CR or LF; empty lines before it are skipped, so a station may answer a
/// prompt or send its line at once.
class LoginLine {
 public:
  static constexpr size_t kMaxLine = 64;
  enum class State { kCollecting, kDone, kBad };

  /// Takes bytes up to the end of the line; gives how many it used. Those
  /// after it are the station's first data.
  size_t Feed(const uint8_t* data, size_t size);
  State state() const { return state_; }
  const StationCall& call() const { return call_; }
  /// The line ended with CR: a LF next is still part of its line end.
  bool EndedWithCr() const { return endedWithCr_; }

 private:
  std::string line_;
  State state_ = State::kCollecting;
  StationCall call_;
  bool endedWithCr_ = false;
};

}  // namespace korvane
