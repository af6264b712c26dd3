#pragma once
#include <memory>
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

  e2e::E2eServer files;  // directories, texts, the program and its output
  FakeAgwTnc tnc;
  AgwStationBridge bridge{tnc, kCall};
};

/// The frames of one kind sent to a remote callsign.
std::vector<AgwFrame> FramesTo(const std::vector<AgwFrame>& frames, char kind, const std::string& remote);

}  // namespace korvane::testing
