// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

#include "tests/e2e/e2e_server.h"

namespace korvane::testing {

/// The output of a shell command.
std::string Shell(const std::string& command);

/// How the bench's TNCs share the air: crossed sinks (in effect full
/// duplex) or one shared sink (one frequency), and their PACLEN and window
/// (0: the script's own, 256 and 7).
struct RadioChannel {
  bool shared = false;
  int paclen = 0;
  int maxframe = 0;
};

/// Two Dire Wolf TNCs wired by software audio (radio_bench.sh) in a run
/// folder of their own, on AGW ports free now; down with this object.
class RadioBench {
 public:
  RadioBench();
  ~RadioBench();
  RadioBench(const RadioBench&) = delete;
  RadioBench& operator=(const RadioBench&) = delete;

  /// Starts both TNCs at modem baud, waits until they are ready and each
  /// has heard a frame of the other. False with what went wrong.
  bool Up(int modem, std::string& output, const RadioChannel& channel = {});
  /// The last lines of both TNCs' logs, for failure messages.
  std::string Logs() const;
  /// The process of TNC "a" or "b"; -1 when it is not running.
  int TncPid(const char* name) const;

  int portA = 0, portB = 0;

 private:
  std::string run_;
};

/// Starts the real server with link = agw on the TNC at agwPort, its
/// application callsign appl2 = KORVAN and maxframe 7 (or the extra node.cfg
/// lines' maxframe), and waits until it is registered.
bool StartOnTnc(e2e::E2eServer& server, int agwPort, std::string& error, const std::string& extraNodeLines = "");

}  // namespace korvane::testing
