// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_server.h"
#include "tests/fake_agw/agw_station_bridge.h"
#include "tests/fake_agw/fake_agw_tnc.h"

namespace korvane::testing {

/// The real korvane program with node.cfg `link = agw`, registered on a fake
/// TNC, in a throw-away program directory (the areas and texts of
/// E2eServer). Stations reach it through the fake: injected frames, or a
/// station program through the bridge.
class AgwServer {
 public:
  /// The callsign of appl2: korvane.cfg's application number 10 is APPL $0A.
  static constexpr const char* kCall = "KORVAN";
  /// appl4, the other bit of $0A.
  static constexpr const char* kSecondCall = "KORVAN-4";

  AgwServer();

  /// Writes node.cfg (the AGW keys and extra lines) and starts the program;
  /// waits until it has registered. False with a reason when it does not.
  bool Start(std::string& error, const std::vector<std::string>& extra = {});
  /// The lines of node.cfg that Start writes.
  std::string NodeConfig(const std::vector<std::string>& extra) const;

  /// A station through the bridge that has given its callsign; welcome gets
  /// what came up to the first prompt (a note in brackets when the bridge
  /// could not be reached).
  e2e::StationSocket Login(const std::string& call, std::string& welcome);
  /// Login, again while the server is still ending the last session and
  /// says it is busy (bounded).
  e2e::StationSocket LoginWhenFree(const std::string& call, std::string& welcome);

  e2e::E2eServer files;  // directories, texts, the program and its output
  FakeAgwTnc tnc;
  AgwStationBridge bridge{tnc, kCall};
};

/// The frames of one kind sent to a remote callsign.
std::vector<AgwFrame> FramesTo(const std::vector<AgwFrame>& frames, char kind, const std::string& remote);

/// What a station calling in as call is told first: no callsign prompt on
/// the air, the welcome and the first prompt.
std::string AgwWelcome(const std::string& call);

/// The data of one YAPP download among the frames to a station. The server
/// waits for the station after the header and after ETX 01; between the
/// two, the data packets and ETX leave without a pause.
struct DownloadBurst {
  size_t header = 0;  // where the header's frame is in the frames searched
  size_t etx = 0;     // where the frame ending with ETX is
  size_t frames = 0;  // the 'D' frames to the station after the header, ETX's included
  size_t bytes = 0;   // what those frames carry
};
/// The first download's burst to remote; nothing when no ETX follows a header.
std::optional<DownloadBurst> FindDownloadBurst(const std::vector<AgwFrame>& frames, const std::string& remote);
/// What the burst of a file of size bytes carries: STX packets of at most
/// 256 bytes with two bytes of framing each, and ETX.
size_t DownloadBurstBytes(size_t size);

}  // namespace korvane::testing
