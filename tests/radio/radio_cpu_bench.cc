// SPDX-License-Identifier: GPL-2.0-or-later
// CPU and wake-ups of the real server (link = agw) while a station downloads
// a file over a 1200-baud radio link of two Dire Wolf TNCs on software audio
// (not a test; run by bench/agw-1200-cpu). Beside them, measured in the same
// run: a bare process that asks a loopback peer a question every 'Y' interval
// and waits for the answer (the least the link's polling of a full window
// costs on this machine), the server's TNC over the same download, and the
// server idle on the same link for as long as the download took.
//
//   radio_cpu_bench [BYTES [STATIONS]]
//     BYTES     the size of the file downloaded (default 4096)
//     STATIONS  node.cfg's stations (default 1); above 1 the dispatcher and
//               the station's own process count together
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "node/agw/agw_flow.h"
#include "tests/e2e/e2e_server.h"
#include "tests/radio/agw_client_bridge.h"
#include "tests/radio/radio_bench_setup.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// What processes have used.
struct Usage {
  double ticks = 0;       // utime + stime
  double runNs = 0;       // time on a CPU, exact (schedstat of the threads)
  double switches = 0;    // voluntary + involuntary context switches: wake-ups
  double preempted = 0;   // of them involuntary: the machine's other work
  double wall = 0;        // seconds on the steady clock
};

// Empty or cut short when the process has just ended: its /proc files then
// fail to read (ESRCH), which a stream would throw on.
std::string ReadText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// The fields of /proc/PID/stat after the command name, from field 3 on.
std::vector<std::string> StatFields(int pid) {
  const std::string text = ReadText("/proc/" + std::to_string(pid) + "/stat");
  std::vector<std::string> fields;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream in(text.substr(close + 2));
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

std::vector<int> Numbers(const std::string& dir) {
  std::vector<int> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      const int n = std::atoi(entry->d_name);
      if (n > 0) found.push_back(n);
    }
    closedir(d);
  }
  return found;
}

// One process's own usage so far (its threads'; not its children's).
Usage OfProcess(int pid) {
  Usage usage;
  const std::vector<std::string> f = StatFields(pid);
  if (f.size() < 13) return usage;
  // utime and stime are fields 14 and 15.
  usage.ticks = std::stod(f[11]) + std::stod(f[12]);
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  for (int tid : Numbers(tasks)) {
    std::istringstream run(ReadText(tasks + std::to_string(tid) + "/schedstat"));
    double ns = 0;
    run >> ns;
    usage.runNs += ns;
    std::istringstream status(ReadText(tasks + std::to_string(tid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") == std::string::npos) continue;
      const double count = std::stod(line.substr(line.find(':') + 1));
      usage.switches += count;
      if (line.rfind("nonvoluntary", 0) == 0) usage.preempted += count;
    }
  }
  return usage;
}

// The usage of a process and of every process below it (a station's own
// process under a dispatcher), from a start on. A process that ends meanwhile
// counts with what it had used when last seen: the tree is looked at every
// kLookMs by a thread of its own.
class TreeUsage {
 public:
  static constexpr int kLookMs = 200;

  explicit TreeUsage(int pid) : root_(pid) {
    Look();
    first_ = last_;
    start_ = Clock::now();
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stop_.wait_for(lock, std::chrono::milliseconds(kLookMs), [this] { return stopped_; })) Look();
    });
  }
  ~TreeUsage() { Stop(); }
  TreeUsage(const TreeUsage&) = delete;
  TreeUsage& operator=(const TreeUsage&) = delete;

  /// What the tree used since the start.
  Usage Stop() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopped_ = true;
      }
      stop_.notify_all();
      thread_.join();
      Look();
      wall_ = std::chrono::duration<double>(Clock::now() - start_).count();
    }
    Usage used;
    for (const auto& [pid, now] : last_) {
      const auto then = first_.find(pid);
      const Usage from = then == first_.end() ? Usage{} : then->second;
      used.ticks += now.ticks - from.ticks;
      used.runNs += now.runNs - from.runNs;
      used.switches += now.switches - from.switches;
      used.preempted += now.preempted - from.preempted;
    }
    used.wall = wall_;
    return used;
  }

 private:
  void Look() {
    std::vector<int> tree{root_};
    const std::vector<int> all = Numbers("/proc");
    std::map<int, int> parents;
    for (int other : all) {
      const std::vector<std::string> f = StatFields(other);
      if (f.size() > 1) parents[other] = std::atoi(f[1].c_str());
    }
    for (size_t i = 0; i < tree.size(); ++i) {
      for (const auto& [child, parent] : parents) {
        if (parent == tree[i]) tree.push_back(child);
      }
    }
    for (int pid : tree) {
      const Usage now = OfProcess(pid);
      // A pid read while it ended reads as nothing: its last look stands.
      if (now.runNs > 0 || !last_.count(pid)) last_[pid] = now;
    }
  }

  int root_;
  std::map<int, Usage> first_, last_;
  Clock::time_point start_;
  double wall_ = 0;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopped_ = false;
  std::thread thread_;
};

struct Figures {
  double wall, percent, exactPercent, wakeups, preempted;
};

Figures Of(const Usage& used) {
  const double wall = used.wall;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {wall, 100.0 * used.ticks / ticks / wall, 100.0 * used.runNs / 1e9 / wall, used.switches / wall,
          used.preempted / wall};
}

void Row(const char* label, const Figures& f) {
  std::printf("%-44s %8.3f %% %9.3f %% %9.2f/s %9.2f/s\n", label, f.percent, f.exactPercent, f.wakeups, f.preempted);
}

// Two processes on a loopback TCP connection: one sends a 36-byte question
// (a 'Y' frame's size) every kAgwPollIntervalMs and blocks for the 40-byte
// answer the other sends back. Stopped by SIGKILL with the object.
class BarePoller {
 public:
  BarePoller() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    const int asker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(asker, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    const int answerer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    const int on = 1;
    setsockopt(asker, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(answerer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    answerer_ = Spawn([answerer] { Loop(answerer, -1, 36, 40); });
    asker_ = Spawn([asker] { Loop(asker, static_cast<int>(kAgwPollIntervalMs), 40, 36); });
    close(asker);
    close(answerer);
  }
  ~BarePoller() {
    for (pid_t pid : {asker_, answerer_}) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  BarePoller(const BarePoller&) = delete;
  BarePoller& operator=(const BarePoller&) = delete;
  pid_t Asker() const { return asker_; }

 private:
  template <typename Body>
  static pid_t Spawn(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    return pid;
  }
  // Waits for `in` bytes (or, with a pause, for the pause to pass first),
  // then sends `out` bytes; for ever.
  static void Loop(int fd, int pauseMs, size_t in, size_t out) {
    char buffer[64] = {};
    for (;;) {
      if (pauseMs >= 0) {
        pollfd none{-1, 0, 0};
        poll(&none, 1, pauseMs);
        if (send(fd, buffer, out, MSG_NOSIGNAL) != static_cast<ssize_t>(out)) return;
      }
      for (size_t got = 0; got < in;) {
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, -1);
        const ssize_t n = recv(fd, buffer, in - got, 0);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      if (pauseMs < 0 && send(fd, buffer, out, MSG_NOSIGNAL) != static_cast<ssize_t>(out)) return;
    }
  }

  pid_t asker_ = -1, answerer_ = -1;
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

int Run(size_t bytes, int stations) {
  // About 90 bytes a second on the air, twice (the idle reference lasts as
  // long), and the bench's start.
  const long minutes = std::max(1L, std::lround((static_cast<double>(bytes) / 90.0 * 2 + 20) / 60));
  std::printf("korvane on a 1200-baud radio link: %zu bytes downloaded, then the server idle as long;\n"
              "this takes about %ld minute%s\n",
              bytes, minutes, minutes == 1 ? "" : "s");
  std::fflush(stdout);
  RadioBench bench;
  std::string output;
  if (!bench.Up(1200, output)) {
    std::fprintf(stderr, "radio_cpu_bench: %s\n", output.c_str());
    return 1;
  }
  e2e::E2eServer server;
  server.WriteStandardFiles();
  std::string file(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) file[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  e2e::WriteFileBytes(server.filesDir + "BENCH.BIN", file);
  std::string error;
  const std::string extra = stations > 1 ? "stations = " + std::to_string(stations) + "\n" : "";
  if (!StartOnTnc(server, bench.portB, error, extra)) {
    std::fprintf(stderr, "radio_cpu_bench: %s\n", error.c_str());
    return 1;
  }
  const int pid = server.server.pid();
  const int tnc = bench.TncPid("b");
  std::printf("radio bench up, server registered; the station downloads...\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(2));

  Figures download, downloadTnc, bare;
  {
    // Forked before the bridge starts its thread.
    BarePoller poller;
    AgwClientBridge station(static_cast<uint16_t>(bench.portA), "KORVAN");
    TreeUsage serverUsage(pid), tncUsage(tnc), bareUsage(poller.Asker());
    const e2e::RunResult run =
        server.Station({"--timeout", "120", station.Address(), "BENCHC", "get:A:BENCH.BIN", "bye"}, 900000);
    download = Of(serverUsage.Stop());
    downloadTnc = Of(tncUsage.Stop());
    bare = Of(bareUsage.Stop());
    if (run.exitCode != 0 || e2e::ReadFileBytes(server.downloadDir + "BENCH.BIN") != file) {
      std::fprintf(stderr, "radio_cpu_bench: the download failed (exit %d): %s\n%s%s%s\n", run.exitCode,
                   run.err.c_str(), station.Log().c_str(), server.Stderr().c_str(), bench.Logs().c_str());
      return 1;
    }
  }
  // The station's link and its bridge are gone; the server waits again.
  std::printf("done in %.1f s; the server idle as long...\n", download.wall);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  TreeUsage idleUsage(pid), idleTncUsage(tnc);
  std::this_thread::sleep_for(std::chrono::duration<double>(download.wall));
  const Figures idle = Of(idleUsage.Stop());
  const Figures idleTnc = Of(idleTncUsage.Stop());

  std::printf("session of BENCHC (connect, login, D, %zu bytes by YAPP, bye): %.1f s, %.0f B/s\n", bytes,
              download.wall, static_cast<double>(bytes) / download.wall);
  std::printf("%-44s %10s %11s %11s %11s\n", "", "CPU (ticks)", "CPU (exact)", "wake-ups", "preempted");
  Row("server, over the download:", download);
  const std::string bareLabel = "reference: bare poller, a round trip/" + std::to_string(kAgwPollIntervalMs) + " ms:";
  Row(bareLabel.c_str(), bare);
  Row("reference: server idle on the same link:", idle);
  Row("reference: its TNC (Dire Wolf) over it:", downloadTnc);
  Row("reference: its TNC idle:", idleTnc);
  std::printf("server over the download: %.2f x the bare poller's CPU and %.2f x its wake-ups; %.4f x its TNC's "
              "CPU;\n  %+.3f %% of a core and %+.2f wake-ups/s against its idle; %.0f us of CPU a wake-up (bare: %.0f us)\n",
              Ratio(download.exactPercent, bare.exactPercent), Ratio(download.wakeups, bare.wakeups),
              Ratio(download.exactPercent, downloadTnc.exactPercent), download.exactPercent - idle.exactPercent,
              download.wakeups - idle.wakeups, Ratio(download.exactPercent * 1e4, download.wakeups),
              Ratio(bare.exactPercent * 1e4, bare.wakeups));
  const bool within = download.exactPercent <= 0.1;
  std::printf("%s\n", within ? "within 0.1 % of one core" : "ABOVE 0.1 % of one core");
  std::printf("(ticks: utime + stime from /proc/PID/stat in 1/%ld s; exact: /proc/PID/task/*/schedstat)\n",
              sysconf(_SC_CLK_TCK));
  return within ? 0 : 2;
}

}  // namespace
}  // namespace korvane::testing

int main(int argc, char** argv) {
  const long bytes = argc > 1 ? std::atol(argv[1]) : 4096;
  const int stations = argc > 2 ? std::atoi(argv[2]) : 1;
  if (bytes <= 0) {
    std::fprintf(stderr, "usage: radio_cpu_bench [BYTES [STATIONS]]\n");
    return 1;
  }
  return korvane::testing::Run(static_cast<size_t>(bytes), stations);
}
