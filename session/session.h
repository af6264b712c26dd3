// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "link/link.h"
#include "config/server_config.h"
#include "platform/platform.h"
#include "session/read_user_line.h"
#include "session/station_rights.h"

namespace korvane {

/// The longest reply of the session: the unrecognised-command reply for an
/// 80-character line.
constexpr int kReplyMax = 106;

/// One connected station from the welcome to the disconnect.
class Session {
 public:
  /// config and programDirectory are read only, once a session runs;
  /// policy (none: every station may do everything) is asked as it starts.
  Session(const Platform& platform, Link& link, const ServerConfig& config,
          const char* programDirectory, const StationPolicy* policy = nullptr)
      : platform_(platform), link_(link), config_(config), programDirectory_(programDirectory), policy_(policy) {}

  /// Serves the station until it says bye, stays silent for five minutes or
  /// is gone; the node is then told to disconnect it. station: its callsign
  /// with the SSID as Link::QueryStation gives it, which the log and the
  /// kept uploads go by; the welcome names the callsign alone.
  void RunSession(const char* station);
  /// Disconnects the station, also when the link was lost already.
  void EndSession();

 private:
  enum class Next { kGoOn, kEnd };
  /// Carries out an upper-cased command line.
  Next CarryOut(const char* command);
  void Unrecognised(const char* command);
  void SendPrompt();
  /// U from a station the rules keep from uploading.
  void UploadNotOpen();

  Platform platform_;
  Link& link_;
  const ServerConfig& config_;
  const char* programDirectory_;
  const StationPolicy* policy_;
  StationRights rights_;
  char line_[kCommandLineMax + 1] = {};
  // As the node gave it, SSID included: broken uploads are kept per station.
  char callsign_[kStationCallMax + 1] = {};
  char reply_[kReplyMax + 1] = {};
};

}  // namespace korvane
