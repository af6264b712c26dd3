// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/e2e/e2e_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace korvane::e2e {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// True when /proc/net/tcp shows a socket listening on 127.0.0.1:port.
bool ListeningOn(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    char local[64], remote[64];
    unsigned state = 0;
    // The heading line does not give three fields and is skipped. The widths of 63 leave room for
    // the NUL.
    if (std::sscanf(line.c_str(), " %*d: %63s %63s %x", local, remote, &state) != 3) continue;
    // State 0A is LISTEN; connections on the same port have other states.
    if (std::strcmp(local, wanted) == 0 && state == 0x0A) return true;
  }
  return false;
}

// node.cfg text without its listen line, and listen at its end.
std::string WithListenLine(const std::string& text, const std::string& listen) {
  std::string result;
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline ends at the text's size, which the minimum supplies in place
    // of npos.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const size_t key = line.find_first_not_of(" \t");
    // Leading blanks are ignored, and what begins with listen is dropped. A commented "# listen"
    // line stays, since its first character is the hash.
    if (key == std::string::npos || line.compare(key, 6, "listen") != 0) result += line + '\n';
    start = end + 1;
  }
  return result + listen + "\n";
}

}  // namespace

const char* KorvaneBinary() { return KORVANE_BINARY; }
const char* StationBinary() { return KORVANE_STATION_BINARY; }

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string PromptFrame() { return std::string("\r") + E2eServer::kPrompt + "\r"; }

// Ends with the prompt frame, the same text Login reads up to, so a complete login can be compared
// with this as a whole.
std::string Welcome(const std::string& reported) {
  return std::string(kLoginPrompt) + "\rWelcome " + reported + " to " + E2eServer::kSystemName + "\r" + PromptFrame();
}

// Builds a separate directory tree for each test. The directory names end in a slash so that file
// names can be appended directly. The binary is copied into the program directory, so a test can
// remove or replace it without touching the built one.
E2eServer::E2eServer() {
  char pattern[] = "/tmp/korvane-e2e-XXXXXX";
  root = mkdtemp(pattern);
  programDir = root + "/prog/";
  filesDir = root + "/files/";
  lockedDir = root + "/locked/";
  uploadDir = root + "/upload/";
  downloadDir = root + "/got/";
  for (const std::string& dir : {programDir, filesDir, lockedDir, uploadDir, downloadDir}) fs::create_directories(dir);
  fs::copy_file(KorvaneBinary(), ProgramPath());
  fs::permissions(ProgramPath(), fs::perms::owner_all, fs::perm_options::add);
}

// The server goes first, so it no longer writes into the tree being removed. The error code keeps
// remove_all from throwing out of the destructor. Setting KORVANE_E2E_KEEP leaves the tree for
// inspection.
E2eServer::~E2eServer() {
  if (server.Running()) server.StopWith(SIGKILL, 5000);
  std::error_code ignored;
  if (std::getenv("KORVANE_E2E_KEEP") == nullptr) fs::remove_all(root, ignored);
}

void E2eServer::WriteStandardFiles() {
  WriteFileBytes(programDir + "korvane.cfg",
                 CrLfLines({"1", "10", kSystemName, "A," + filesDir + ",Sample files,Y,N",
                            "B," + lockedDir + ",Listing only,N,N", "U," + uploadDir + ",Uploads,Y,Y", "*",
                            kPrompt}));
  WriteFileBytes(programDir + "korvane.hlp", CrLfLines({"Commands:", "W - list the areas", "", "B - bye"}));
  WriteFileBytes(programDir + "korvane.inf", CrLfLines({"Korvane test server", "It runs inside a test."}));
  WriteFileBytes(filesDir + "area.inf", CrLfLines({"Sample files for tests"}));
  WriteFileBytes(filesDir + "README.TXT", "Read me first.\r\n");
}

// Picks a new port on each call and stores it for Connect and WaitReady, so a call while the
// server runs would point them at the wrong port. The lines follow in a fixed order: base or
// default text, extraNodeLines, extra, journal.
void E2eServer::WriteNodeConfig(const std::vector<std::string>& extra) {
  port = FreeLoopbackPort();
  const std::string listen = "listen = 127.0.0.1:" + std::to_string(port);
  std::string text = "# written by the test\nlink = tcp\n" + listen + "\n";
  if (!nodeConfigBase.empty()) text = WithListenLine(nodeConfigBase, listen);
  for (const std::string& line : extraNodeLines) text += line + "\n";
  for (const std::string& line : extra) text += line + "\n";
  if (fullJournal) text += "journal = full\n";
  WriteFileBytes(programDir + "node.cfg", text);
}

bool E2eServer::Start(std::string& error, bool needListening) {
  // A port found free can be taken before the server binds it. A server that ends early is
  // therefore started again with another port, up to three times in all.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Rewrites node.cfg without extra lines, so what an earlier call passed as extra is lost;
    // lines meant to last belong in extraNodeLines.
    WriteNodeConfig();
    ChildSpec launch{launchProgram.empty() ? ProgramPath() : launchProgram, launchArgs, root, root + "/stdout.txt",
                     root + "/stderr.txt", env};
    launch.stdinFd = keyboardFd;
    if (!server.Start(launch, error)) return false;
    if (WaitReady(kStartTimeoutMs, error, needListening)) return true;
    if (server.Running()) return false;  // up but not ready: no point in another port
    server.Wait(1000);
  }
  return false;
}

// On success the caller owns keyWriteFd and must close it; on failure it is left unchanged.
bool E2eServer::StartWithKeyboardPipe(std::string& error, int& keyWriteFd) {
  int keys[2];
  if (::pipe2(keys, O_CLOEXEC) != 0) {
    error = std::string("no pipe for the keyboard: ") + std::strerror(errno);
    return false;
  }
  // Start duplicates this as the child's standard input, and the child keeps its copy after the
  // close below. Resetting the field afterwards keeps a later Start from using a closed
  // descriptor.
  keyboardFd = keys[0];
  const bool started = Start(error);
  ::close(keys[0]);
  keyboardFd = -1;
  if (!started) {
    ::close(keys[1]);
    return false;
  }
  keyWriteFd = keys[1];
  return true;
}

bool E2eServer::Listening() const { return ListeningOn(port); }

// Polls every 10 ms and gives up at once when the server has ended, with its stderr in the error
// text. With awaitRegistration set, "CONOK ON" must also have appeared on stdout.
bool E2eServer::WaitReady(int timeoutMs, std::string& error, bool needListening) {
  auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < until) {
    if (!server.Running()) {
      error = "the server ended at start; stderr: " + Stderr();
      return false;
    }
    const bool registered = !awaitRegistration || Stdout().find("CONOK ON") != std::string::npos;
    if ((!needListening || ListeningOn(port)) && registered) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error = "the server did not listen and register within the time; stdout: " + Stdout() + " stderr: " + Stderr();
  return false;
}

// Retries until kStartTimeoutMs has passed, then returns the socket even if it is not connected.
StationSocket E2eServer::Connect() {
  StationSocket station;
  auto until = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (!station.Connect(port) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return station;
}

StationSocket E2eServer::Login(const std::string& callsign, std::string& welcome) {
  StationSocket station = Connect();
  station.Send(callsign + "\r");
  welcome = station.ReadUntil(PromptFrame(), 10000);
  return station;
}

// After a dropped link the server may still be ending that session and answer busy. Each refused
// socket is gone before the next try 50 ms later; at the deadline the last one is returned, with
// the busy text in welcome.
StationSocket E2eServer::LoginWhenFree(const std::string& callsign, std::string& welcome) {
  auto until = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  for (;;) {
    StationSocket station = Login(callsign, welcome);
    if (welcome != kBusyText || Clock::now() >= until) return station;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Gives nothing when SIGTERM did not end the server in time and it had to be killed, so comparing
// with 0 also catches a hang.
std::optional<int> E2eServer::Stop(int timeoutMs) { return server.StopWith(SIGTERM, timeoutMs); }

// Each launch truncates these files, so after a retry they hold the last attempt only.
std::string E2eServer::Stdout() const { return ReadFileBytes(root + "/stdout.txt").value_or(""); }
std::string E2eServer::Stderr() const { return ReadFileBytes(root + "/stderr.txt").value_or(""); }

RunResult E2eServer::Station(const std::vector<std::string>& args, int timeoutMs) {
  std::vector<std::string> all{"--dir", downloadDir};
  all.insert(all.end(), args.begin(), args.end());
  // A station run that follows a dropped one may find the last session still
  // ending: it calls back, as a station told busy does.
  std::string busy = kBusyText;
  // The station program's output has line feeds where the server sends carriage returns, so the
  // text is converted before comparing.
  std::replace(busy.begin(), busy.end(), '\r', '\n');
  auto until = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  for (;;) {
    RunResult run = RunToEnd(ChildSpec{StationBinary(), all, root, "", "", {}}, root, timeoutMs);
    // Only exit code 2 together with exactly the busy text leads to another call; other failures
    // are returned at once.
    if (run.exitCode != 2 || run.out != busy || Clock::now() >= until) return run;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Returns while the station is still running; the caller waits on child and finds its output in
// name.out and name.err under root.
bool E2eServer::StartStation(ChildProcess& child, const std::vector<std::string>& args, const std::string& name) {
  std::vector<std::string> all{"--dir", downloadDir};
  all.insert(all.end(), args.begin(), args.end());
  std::string error;
  return child.Start(ChildSpec{StationBinary(), all, root, root + "/" + name + ".out", root + "/" + name + ".err", {}},
                     error);
}

std::vector<std::string> E2eServer::FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A directory that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvane::e2e
