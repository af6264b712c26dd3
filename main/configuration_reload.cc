// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/configuration_reload.h"

#include "config/program_directory.h"
#include "config/read_configuration.h"
#include "platform/posix/posix_configuration_check.h"
#include "platform/posix/posix_files.h"

namespace korvane {

namespace {

// A field added to AgwSettings has to be compared here too. If it is left out, a change to it
// alone counts as no change, and KeepLinkKeys lets the new value through without a word.
bool SameAgw(const AgwSettings& a, const AgwSettings& b) {
  for (int i = 0; i < 8; ++i) {
    if (a.appl[i] != b.appl[i]) return false;
  }
  return a.host == b.host && a.port == b.port && a.radioPort == b.radioPort && a.paclen == b.paclen &&
         a.maxframe == b.maxframe && a.ahead == b.ahead && a.baud == b.baud;
}

}  // namespace

YappSettings YappOf(const NodeConfig& config) {
  return YappSettings{config.yappExtended, config.keepPartialHours, config.finalPauseMs};
}

// fresh is overwritten as the reading goes on, also when it ends in false, so the caller may use
// it only after true and must not pass the running configuration.
bool ReadForReload(const std::string& programDirectory, Configuration& fresh, const SayLine& say) {
  // Gives false each time, so that a failing path can say its line and return in one statement.
  const auto fault = [&](const std::string& line) {
    say("reload: " + line);
    return false;
  };
  std::string error;
  // Reset first, so that a key missing from the file gets its default and not a value left in
  // fresh.
  fresh.node = NodeConfig{};
  if (!LoadNodeConfig(programDirectory + "node.cfg", fresh.node, error)) {
    fault(error);
    return fault("nothing changed: the running configuration stays");
  }
  ProgramDirectory directory;
  if (!TakeProgramDirectory(programDirectory.c_str(), directory)) return fault("program directory path too long");
  PosixFiles files;
  PosixConfigurationCheck check([&](std::string_view line) { say("reload: " + std::string(line)); });
  fresh.server = ServerConfig{};
  ReadConfiguration(files, directory.text, fresh.server, &check);
  if (check.Faults() > 0) return fault("nothing changed: the running configuration stays");
  // These settings come from node.cfg but travel in the server's configuration. They are set last,
  // because the reset of fresh.server above would wipe them.
  fresh.server.yapp = YappOf(fresh.node);
  return true;
}

// Puts the running values back into fresh, so that fresh describes what is really in use. With
// port 10 running and 11 in the file, one line is said and fresh holds 10 again; the other keys
// keep their new values.
void KeepLinkKeys(const Configuration& running, Configuration& fresh, const SayLine& say) {
  const auto keep = [&](const char* keys, bool same, auto restore) {
    if (same) return;
    say(std::string("reload: ") + keys + " changed; that takes effect at the next start");
    restore();
  };
  NodeConfig& node = fresh.node;
  const NodeConfig& was = running.node;
  keep("node.cfg link", node.link == was.link, [&] { node.link = was.link; });
  // Host and port are compared and restored as a pair, so a change to either gives one line and
  // never a mix of old and new.
  keep("node.cfg listen", node.listenHost == was.listenHost && node.listenPort == was.listenPort, [&] {
    node.listenHost = was.listenHost;
    node.listenPort = was.listenPort;
  });
  keep("node.cfg lf-after-cr", node.dropLfAfterCr == was.dropLfAfterCr, [&] { node.dropLfAfterCr = was.dropLfAfterCr; });
  keep("node.cfg stations", node.stations == was.stations, [&] { node.stations = was.stations; });
  keep("node.cfg agw, radio-port, the callsigns (appl1 to appl8) or the TNC's frames", SameAgw(node.agw, was.agw),
       [&] { node.agw = was.agw; });
  keep("node.cfg log", node.logPath == was.logPath, [&] { node.logPath = was.logPath; });
  keep("node.cfg journal", node.journalFull == was.journalFull, [&] { node.journalFull = was.journalFull; });
  keep("node.cfg http", node.httpHost == was.httpHost && node.httpPort == was.httpPort, [&] {
    node.httpHost = was.httpHost;
    node.httpPort = was.httpPort;
  });
  ServerConfig& server = fresh.server;
  keep("korvane.cfg host port or application number (lines 1 and 2)",
       server.portNumber == running.server.portNumber && server.applNumber == running.server.applNumber, [&] {
         server.portNumber = running.server.portNumber;
         server.applNumber = running.server.applNumber;
       });
}

}  // namespace korvane
