// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

#include "tests/e2e/e2e_server.h"

namespace korvane::testing {

/// The output of a shell command.
std::string Shell(const std::string& command);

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
  bool Up(int modem, std::string& output);
  /// The last lines of both TNCs' logs, for failure messages.
  std::string Logs() const;
  /// The process of TNC "a" or "b"; -1 when it is not running.
  int TncPid(const char* name) const;

  int portA = 0, portB = 0;

 private:
  std::string run_;
};

/// Starts the real server with link = agw on the TNC at agwPort, its
/// application callsign appl2 = KORVAN (and the extra node.cfg lines), and
/// waits until it is registered.
bool StartOnTnc(e2e::E2eServer& server, int agwPort, std::string& error, const std::string& extraNodeLines = "");

}  // namespace korvane::testing
