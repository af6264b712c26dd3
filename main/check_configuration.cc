// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/check_configuration.h"

#include <cstdio>
#include <string_view>

#include "config/program_directory.h"
#include "config/read_configuration.h"
#include "main/server.h"
#include "node/node_config.h"
#include "platform/posix/append_file.h"
#include "platform/posix/posix_configuration_check.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/station_report.h"

namespace korvane {
namespace {

// The precision bounds the output because a string_view need not end in a NUL.
void Say(std::string_view line) { std::fprintf(stderr, "korvane: %.*s\n", static_cast<int>(line.size()), line.data()); }

// node.cfg: its first fault ends its reading, as at start.
int NodeConfigFaults(const std::string& programDirectory) {
  NodeConfig config;
  std::string error;
  if (!LoadNodeConfig(programDirectory + "node.cfg", config, error)) {
    Say(error);
    return 1;
  }
  // The log's path depends on the configuration just loaded, so this check can only follow a
  // successful load. An empty path means there is no file to try.
  const std::string log = LogFilePath(config, programDirectory);
  if (!log.empty() && !CanAppend(log, error)) {
    Say(programDirectory + "node.cfg: log: " + error + "; transfers are not logged to a file");
    return 1;
  }
  return 0;
}

int ServerConfigFaults(const std::string& programDirectory) {
  ProgramDirectory directory;
  if (!TakeProgramDirectory(programDirectory.c_str(), directory)) {
    Say(std::string(kDirectoryTooLong) + ": " + PrintableText(programDirectory));
    return 1;
  }
  PosixFiles files;
  PosixConfigurationCheck check(Say);
  // Only the faults matter here: check passes each to Say and counts it, and the values read are
  // thrown away.
  ServerConfig unused;
  ReadConfiguration(files, directory.text, unused, &check);
  return check.Faults();
}

}  // namespace

int CheckConfiguration(const std::string& programDirectory) {
  // Both files are checked whatever the other gives, so one run shows the faults of both: 1 in
  // node.cfg and 2 in korvane.cfg make 3. The exit code stays 1 whatever the sum.
  const int faults = NodeConfigFaults(programDirectory) + ServerConfigFaults(programDirectory);
  std::fflush(stderr);
  if (faults == 0) {
    std::printf("korvane: the configuration in %s has no faults\n", PrintableText(programDirectory).c_str());
    return 0;
  }
  std::fprintf(stderr, "korvane: the configuration in %s has %d %s\n", PrintableText(programDirectory).c_str(), faults,
               faults == 1 ? "fault" : "faults");
  return 1;
}

}  // namespace korvane
