// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/radio/radio_bench_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/fake_agw/raw_agw_client.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// One UI frame from one TNC must be heard by the other (raw monitoring):
// the audio of a fresh bench can swallow the first frames.
bool HeardAcross(RawAgwClient& from, RawAgwClient& to, const std::string& text) {
  // The inner loop uses up whatever the receiver has until Read returns false; only then is the
  // frame sent again, five times at most.
  for (int attempt = 0; attempt < 5; ++attempt) {
    from.Send({0, 'M', kAgwPidText, "BENCH", "WARMUP", text});
    AgwFrame frame;
    while (to.Read(frame)) {
      if (frame.kind == 'K' && frame.data.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

// A TCP port free on every interface (Dire Wolf listens on all of them)
// within the range Dire Wolf takes for AGW: 1024 to 49151.
int FreeAgwPort(int other) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Candidates run from 20000 to 48999. The process id sets the start and each attempt jumps on:
    // pid 1000 tries 22000 first (7919000 % 29000 = 2000), then 39729. The unsigned arithmetic
    // lets large pids wrap harmlessly.
    const int port = 20000 + static_cast<int>((static_cast<unsigned>(getpid()) * 7919u + attempt * 104729u) % 29000u);
    // The probe of the first port was closed again, so bind alone would accept that port a second
    // time.
    if (port == other) continue;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

std::string Script() { return RADIO_BENCH_SCRIPT; }

}  // namespace

// Only standard output is captured, so callers add 2>&1 where they want errors too. The exit
// status is dropped: callers must judge by the text, which is empty when popen fails.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

RadioBench::RadioBench() {
  // mkdtemp writes the folder's final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/korvane-radio-XXXXXX";
  run_ = mkdtemp(pattern);
  // 0 excludes nothing, since candidates start at 20000.
  portA = FreeAgwPort(0);
  portB = FreeAgwPort(portA);
}

RadioBench::~RadioBench() {
  // The script is handed the run folder to stop the bench, so the folder may be deleted only
  // afterwards.
  Shell(Script() + " down " + run_ + " 2>&1");
  std::error_code ignored;
  std::filesystem::remove_all(run_, ignored);
}

bool RadioBench::Up(int modem, std::string& output, const RadioChannel& channel) {
  // The settings become environment assignments in front of the command: a shared channel with
  // paclen 128 gives "RADIO_BENCH_CHANNEL=shared RADIO_BENCH_PACLEN=128 ". A value of 0 adds
  // nothing.
  std::string settings = channel.shared ? "RADIO_BENCH_CHANNEL=shared " : "";
  if (channel.paclen > 0) settings += "RADIO_BENCH_PACLEN=" + std::to_string(channel.paclen) + " ";
  if (channel.maxframe > 0) settings += "RADIO_BENCH_MAXFRAME=" + std::to_string(channel.maxframe) + " ";
  output = Shell(settings + "RADIO_BENCH_OWNER=" + std::to_string(getpid()) + " " + Script() + " up " + run_ + " " +
                 std::to_string(portA) + " " + std::to_string(portB) + " " + std::to_string(modem) + " 2>&1");
  if (output.find("radio bench up") == std::string::npos) return false;
  // Dire Wolf serves three AGW clients at most: these two go again.
  RawAgwClient a(static_cast<uint16_t>(portA));
  RawAgwClient b(static_cast<uint16_t>(portB));
  // 'k' asks a TNC for raw frames, which arrive as the 'K' frames HeardAcross looks for, so both
  // clients ask before the first warm-up.
  a.Send({0, 'k', 0, "", "", ""});
  b.Send({0, 'k', 0, "", "", ""});
  // Each direction has its own text, so a frame from one cannot pass for the other.
  if (HeardAcross(a, b, "warm-up from A") && HeardAcross(b, a, "warm-up from B")) return true;
  output += "the warm-up frames were not heard across\n" + Logs();
  return false;
}

std::string RadioBench::Logs() const {
  return Shell("tail -n 30 " + run_ + "/direwolf-a.log " + run_ + "/direwolf-b.log 2>&1");
}

int RadioBench::TncPid(const char* name) const {
  std::ifstream file(run_ + "/direwolf-" + name + ".pid");
  int pid = -1;
  file >> pid;
  // A missing file or one without a number fails the stream; a failed extraction can also set pid
  // to 0, so the stream is tested and not the number.
  return file ? pid : -1;
}

bool StartOnTnc(e2e::E2eServer& server, int agwPort, std::string& error, const std::string& extraNodeLines) {
  // A second maxframe line is avoided: extra lines with "maxframe = 2" suppress the default.
  const std::string maxframe = extraNodeLines.find("maxframe") == std::string::npos ? "maxframe = 7\n" : "";
  e2e::WriteFileBytes(server.programDir + "node.cfg", "link = agw\njournal = full\nagw = 127.0.0.1:" + std::to_string(agwPort) +
                                                          "\nappl2 = KORVAN\n" + maxframe + extraNodeLines);
  if (!server.server.Start({server.ProgramPath(), {}, server.root, server.root + "/stdout.txt",
                            server.root + "/stderr.txt", {}},
                           error)) {
    return false;
  }
  if (extraNodeLines.find("stations = ") != std::string::npos) {
    // The dispatcher of several stations registers with the TNC itself and
    // says nothing of it: it is given the time.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (server.server.Running()) return true;
    error = "the server ended: " + server.Stderr();
    return false;
  }
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (server.Stdout().find("CONOK ON") == std::string::npos && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The text is looked for once more because the loop also ends at the deadline.
  if (server.Stdout().find("CONOK ON") != std::string::npos) return true;
  error = "the server did not register: " + server.Stderr();
  return false;
}

}  // namespace korvane::testing
