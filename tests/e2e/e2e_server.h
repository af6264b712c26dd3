// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/station_socket.h"

namespace korvane::e2e {

/// Waits, bounded, until the condition holds; false when it never did.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = 30000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// Where the built programs are; set by the build.
const char* KorvaneBinary();
const char* StationBinary();

/// The CR LF text file form of lines.
std::string CrLfLines(const std::vector<std::string>& lines);

/// A throw-away installation of the real server: a temporary tree with the
/// program directory (the binary, korvane.cfg, korvane.hlp, korvane.inf,
/// node.cfg) and the area directories files/ (downloads), locked/ (neither
/// way) and upload/ (both ways). The server runs as a child process on a
/// free loopback port and is killed, at the latest, with this object.
class E2eServer {
 public:
  E2eServer();
  ~E2eServer();

  /// Writes the standard korvane.cfg, help, information and area texts.
  void WriteStandardFiles();
  /// Starts the server with stdout and stderr in files; waits until it
  /// listens and has registered. False, with a reason, when it does not.
  /// Without a korvane.cfg nothing registers on the link's port, so
  /// needListening can be dropped.
  bool Start(std::string& error, bool needListening = true);
  /// Start with a pipe for the keyboard; keyWriteFd gets its write end (the
  /// test closes it), through which the test types at the console.
  bool StartWithKeyboardPipe(std::string& error, int& keyWriteFd);
  /// Starts it with a command of one's own (under tmux): the command gets
  /// the program path; nothing is waited for.
  std::string ProgramPath() const { return programDir + "korvane"; }
  /// Writes node.cfg with a fresh free port and the given extra lines.
  void WriteNodeConfig(const std::vector<std::string>& extra = {});
  /// True while something listens on the server's port.
  bool Listening() const;
  /// True once the server listens on its port and has registered.
  bool WaitReady(int timeoutMs, std::string& error, bool needListening = true);

  /// A station connected to the server (retries while the port is not open).
  StationSocket Connect();
  /// A station that has given its callsign and read the welcome and prompt;
  /// welcome receives what came.
  StationSocket Login(const std::string& callsign, std::string& welcome);
  /// Login, again after a pause while the link says it is busy, as a
  /// station does that calls back (bounded).
  StationSocket LoginWhenFree(const std::string& callsign, std::string& welcome);

  /// SIGTERM and the exit code; nothing when it did not end within timeoutMs.
  std::optional<int> Stop(int timeoutMs = 20000);
  std::string Stdout() const;
  std::string Stderr() const;
  /// Runs korvane-station against the server.
  RunResult Station(const std::vector<std::string>& args, int timeoutMs = 60000);
  /// Starts korvane-station and leaves it running.
  bool StartStation(ChildProcess& child, const std::vector<std::string>& args, const std::string& name);

  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
  /// The names of the regular files in a directory, sorted.
  static std::vector<std::string> FilesIn(const std::string& dir);

  std::string root;        // ends without a separator
  std::string programDir;  // ends in '/'
  std::string filesDir, lockedDir, uploadDir, downloadDir;
  int port = 0;
  ChildProcess server;
  std::vector<std::string> extraNodeLines;
  /// Start waits for the registration too; a dispatcher of several stations
  /// registers only as each station's session starts.
  bool awaitRegistration = true;
  /// The server's standard input, its keyboard; -1: /dev/null.
  int keyboardFd = -1;
  /// NAME=VALUE lines added to the server's environment.
  std::vector<std::string> env;
  /// What Start runs: by default the copy in programDir, without arguments.
  std::string launchProgram;
  std::vector<std::string> launchArgs;
  /// node.cfg asks for the whole console off a terminal (`journal = full`),
  /// which the tests read; false: the quiet default.
  bool fullJournal = true;
  /// A node.cfg of one's own to start from: WriteNodeConfig keeps its lines
  /// but the listen line, and listens on the fresh port. Empty: the test's own.
  std::string nodeConfigBase;

  static constexpr const char* kSystemName = "Korvane Test";
  static constexpr const char* kPrompt = "Files>";
  static constexpr int kStartTimeoutMs = 10000;
};

/// The prompt frame that closes every reply of the standard configuration.
std::string PromptFrame();
/// What a station that logs in as callsign receives: the link's prompt for
/// the callsign, the welcome (with the callsign as the node reports it) and
/// the first prompt.
std::string Welcome(const std::string& reported);

/// The TCP link's own texts.
constexpr char kLoginPrompt[] = "Callsign:\r";
constexpr char kBusyText[] = "\r*** Busy: another station is being served, try later\r";
constexpr char kBadCallsignText[] = "\r*** Not a callsign: 1 to 6 letters or digits, optional -SSID 0 to 15\r";
constexpr char kClosedText[] = "\r*** Not accepting connections now\r";
constexpr char kLoginTimeoutText[] = "\r*** No callsign given in time\r";

}  // namespace korvane::e2e
