// SPDX-License-Identifier: GPL-2.0-or-later
// How well the server uses the air (not a test; run by bench/air-time): two
// Dire Wolf TNCs at 1200 baud on one shared channel (one null sink both play
// into and hear, so overlapping transmissions collide), a download by YAPP
// from the real server to korvane-station, and beside it, in the same run,
// the floor: an AGW client of the bench's own that sends as many bytes as the
// download's data packets as data frames of paclen, keeping the TNC's queue a
// window ahead of its window. For each: the time, frames sent, frames sent
// again and channel turns, all read from the TNCs' own monitoring.
//
//   air_time_bench [BYTES:PACLEN:MAXFRAME ...] [-- NODE.CFG LINE ...]
//     default 4096:128:4 16384:128:4 4096:256:7 16384:256:7
//     the server's node.cfg gets final-pause = 0 unless a line says otherwise
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "node/agw/agw_frame.h"
#include "tests/e2e/e2e_server.h"
#include "tests/radio/agw_client_bridge.h"
#include "tests/radio/radio_bench_setup.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A plain AGW client: non-blocking reads with a bounded wait.
class Peer {
 public:
  explicit Peer(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() { close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool ok() const { return ok_; }
  int fd() const { return fd_; }

  void Send(const AgwFrame& frame) {
    const std::string wire = EncodeAgwFrame(frame);
    if (send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size())) ok_ = false;
  }
  // Every frame that has come within waitMs.
  std::vector<AgwFrame> Read(int waitMs) {
    std::vector<AgwFrame> frames;
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, waitMs) > 0) {
      char buffer[8192];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) ok_ = false;
      if (n > 0) reader_.Feed(buffer, static_cast<size_t>(n));
    }
    AgwFrame frame;
    while (reader_.Next(frame) == AgwFrameReader::Result::kFrame) frames.push_back(frame);
    return frames;
  }
  // Waits for a frame of kind, at most waitMs.
  bool Await(char kind, int waitMs, AgwFrame* out = nullptr) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
      for (const AgwFrame& frame : Read(50)) {
        if (frame.kind != kind) continue;
        if (out) *out = frame;
        return true;
      }
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  AgwFrameReader reader_;
};

// Between the server and its TNC: passes both ways what comes, and counts
// the 'Y' requests the server sends.
class CountingProxy {
 public:
  explicit CountingProxy(int tncPort) : tncPort_(tncPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~CountingProxy() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  CountingProxy(const CountingProxy&) = delete;
  CountingProxy& operator=(const CountingProxy&) = delete;
  int Port() const { return port_; }
  int Requests() const { return requests_; }

 private:
  void Run() {
    int client = -1;
    while (!stop_ && client < 0) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) > 0) client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (client < 0) return;
    Peer tnc(tncPort_);
    AgwFrameReader reader;
    char buffer[8192];
    while (!stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {tnc.fd(), POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        send(tnc.fd(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        reader.Feed(buffer, static_cast<size_t>(n));
        AgwFrame frame;
        while (reader.Next(frame) == AgwFrameReader::Result::kFrame) requests_ += frame.kind == 'Y';
      }
      if (fds[1].revents) {
        const ssize_t n = recv(tnc.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
    close(client);
  }

  int tncPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One frame as a TNC's monitoring reported it: 'T' for one it sends, 'I',
// 'S' or 'U' for one it heard, with the bench's time.
struct Heard {
  double at;
  char tnc;  // 'A' or 'B'
  char kind;
  std::string from, to, text;
};

// Both TNCs' monitoring ('m'), recorded on a thread of its own.
class AirLog {
 public:
  AirLog(int portA, int portB) : a_(portA), b_(portB), start_(Clock::now()) {
    a_.Send({0, 'm', 0, "", "", ""});
    b_.Send({0, 'm', 0, "", "", ""});
    thread_ = std::thread([this] { Run(); });
  }
  ~AirLog() {
    stop_ = true;
    thread_.join();
  }
  AirLog(const AirLog&) = delete;
  AirLog& operator=(const AirLog&) = delete;

  double Now() const { return Seconds(start_); }
  std::vector<Heard> Since(double from) const {
    std::lock_guard lock(mutex_);
    std::vector<Heard> out;
    for (const Heard& h : heard_) {
      if (h.at >= from) out.push_back(h);
    }
    return out;
  }

 private:
  void Run() {
    while (!stop_) {
      for (Peer* peer : {&a_, &b_}) {
        for (const AgwFrame& frame : peer->Read(10)) {
          std::lock_guard lock(mutex_);
          heard_.push_back({Now(), peer == &a_ ? 'A' : 'B', frame.kind, frame.callFrom, frame.callTo, frame.data});
        }
      }
    }
  }

  Peer a_, b_;
  Clock::time_point start_;
  mutable std::mutex mutex_;
  std::vector<Heard> heard_;
  bool stop_ = false;
  std::thread thread_;
};

// " 1:Fm X To Y <I S3 R0 pid=0xF0 Len=128 P=0 >[12:00:00]\rDATA": the
// frame's type, its N(S) for an I-frame, and its data.
struct Frame {
  bool info = false;
  int ns = -1;
  std::string data;
};

Frame Parse(const std::string& text) {
  Frame f;
  const size_t open = text.find('<');
  if (open != std::string::npos && text.compare(open, 3, "<I ") == 0) {
    f.info = true;
    const size_t s = text.find(" S", open);
    if (s != std::string::npos) f.ns = std::atoi(text.c_str() + s + 2);
  }
  const size_t cr = text.find('\r');
  if (cr != std::string::npos) f.data = text.substr(cr + 1);
  return f;
}

struct Figures {
  double seconds = 0;
  int framesSent = 0, sentAgain = 0, turns = 0;
  int requests = 0;  // 'Y' frames to the TNC, the whole session
};

// What the air log says of the link between own (on TNC A) and remote (on
// TNC B) from one time to another: own's I-frames sent, those sent again
// (the same N(S) and data as one sent before), and how often the sender on
// the air changed, from the frames each side heard of the other.
Figures Count(const std::vector<Heard>& heard, const std::string& own, const std::string& remote, double from,
              double to) {
  Figures f;
  std::set<std::pair<int, std::string>> sent;
  std::vector<std::pair<double, bool>> onAir;  // when heard, and whether own sent it
  for (const Heard& h : heard) {
    if (h.at < from || h.at > to) continue;
    const bool ownToRemote = h.from == own && h.to == remote;
    const bool remoteToOwn = h.from == remote && h.to == own;
    if (!ownToRemote && !remoteToOwn) continue;
    const Frame frame = Parse(h.text);
    if (h.kind == 'T' && h.tnc == 'A' && ownToRemote && frame.info) {
      ++f.framesSent;
      if (!sent.insert({frame.ns, frame.data.substr(0, 48)}).second) ++f.sentAgain;
    }
    const bool heardAcross = (h.tnc == 'B' && ownToRemote) || (h.tnc == 'A' && remoteToOwn);
    if (heardAcross && h.kind != 'T') onAir.push_back({h.at, ownToRemote});
  }
  std::sort(onAir.begin(), onAir.end());
  for (size_t i = 1; i < onAir.size(); ++i) f.turns += onAir[i].second != onAir[i - 1].second;
  f.seconds = to - from;
  return f;
}

std::string Pattern(size_t bytes) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 131 + i / 7 + 17) & 0xFF);
  return data;
}

// The bytes of a download's data packets: STX, length and up to 256 bytes
// each, then ETX 01.
size_t DataPacketBytes(size_t file) { return file + 2 * ((file + 255) / 256) + 2; }

// The floor: FLOOR on TNC A sends the bytes to FLRX on TNC B as data frames
// of paclen, keeping up to two windows with the TNC (asked every 100 ms).
bool RunFloor(RadioBench& bench, AirLog& air, size_t bytes, int paclen, int maxframe, Figures& out,
              std::string& error) {
  Peer tx(bench.portA), rx(bench.portB);
  tx.Send({0, 'X', 0, "FLOOR", "", ""});
  rx.Send({0, 'X', 0, "FLRX", "", ""});
  if (!tx.Await('X', 3000) || !rx.Await('X', 3000)) {
    error = "the floor's callsigns were not registered";
    return false;
  }
  rx.Send({0, 'C', 0, "FLRX", "FLOOR", ""});
  if (!tx.Await('C', 20000)) {
    error = "the floor's link did not come up";
    return false;
  }
  const std::string data = Pattern(bytes);
  const double from = air.Now();
  size_t given = 0, got = 0;
  uint32_t held = 0;
  bool asking = false;
  auto askedAt = Clock::now();
  const auto limit = Clock::now() + std::chrono::minutes(10);
  while (got < bytes && Clock::now() < limit && tx.ok() && rx.ok()) {
    while (given < bytes && held < static_cast<uint32_t>(2 * maxframe)) {
      const size_t n = std::min(static_cast<size_t>(paclen), bytes - given);
      tx.Send({0, 'D', kAgwPidText, "FLOOR", "FLRX", data.substr(given, n)});
      given += n;
      ++held;
    }
    if (!asking && Seconds(askedAt) >= 0.1) {
      tx.Send({0, 'Y', 0, "FLOOR", "FLRX", ""});
      asking = true;
      askedAt = Clock::now();
    }
    for (const AgwFrame& frame : tx.Read(5)) {
      if (frame.kind == 'Y' && frame.data.size() >= 4) {
        held = static_cast<uint8_t>(frame.data[0]) | static_cast<uint32_t>(static_cast<uint8_t>(frame.data[1])) << 8;
        asking = false;
      }
    }
    for (const AgwFrame& frame : rx.Read(5)) {
      if (frame.kind == 'D') got += frame.data.size();
    }
  }
  const double to = air.Now();
  rx.Send({0, 'd', 0, "FLRX", "FLOOR", ""});
  tx.Await('d', 5000);
  if (got < bytes) {
    error = "the floor's bytes did not all arrive (" + std::to_string(got) + " of " + std::to_string(bytes) + ")";
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  out = Count(air.Since(from), "FLOOR", "FLRX", from, to);
  tx.Send({0, 'x', 0, "FLOOR", "", ""});
  rx.Send({0, 'x', 0, "FLRX", "", ""});
  return true;
}

// The server: korvane-station on TNC B downloads the file from KORVAN on TNC
// A; timed from the station's D command to the frame that says Transfer OK.
bool RunServer(RadioBench& bench, AirLog& air, size_t bytes, int paclen, int maxframe,
               const std::string& nodeLines, Figures& out, std::string& error) {
  e2e::E2eServer server;
  server.WriteStandardFiles();
  const std::string file = Pattern(bytes);
  e2e::WriteFileBytes(server.filesDir + "AIR.BIN", file);
  const std::string lines = "paclen = " + std::to_string(paclen) + "\nmaxframe = " + std::to_string(maxframe) +
                            "\n" + nodeLines;
  CountingProxy proxy(bench.portA);
  if (!StartOnTnc(server, proxy.Port(), error, lines)) return false;
  const double start = air.Now();
  {
    AgwClientBridge station(static_cast<uint16_t>(bench.portB), "KORVAN", static_cast<size_t>(paclen));
    const e2e::RunResult run =
        server.Station({"--timeout", "300", station.Address(), "BENCHC", "get:A:AIR.BIN", "bye"}, 900000);
    if (run.exitCode != 0 || e2e::ReadFileBytes(server.downloadDir + "AIR.BIN") != file) {
      error = "the download failed (exit " + std::to_string(run.exitCode) + "): " + run.err + station.Log() +
              server.Stderr() + bench.Logs();
      return false;
    }
  }
  const std::vector<Heard> heard = air.Since(start);
  double from = -1, to = -1;
  for (const Heard& h : heard) {
    const Frame frame = Parse(h.text);
    if (from < 0 && h.tnc == 'B' && h.kind == 'T' && h.from == "BENCHC" && frame.data.rfind("D A", 0) == 0) {
      from = h.at;
    }
    if (from >= 0 && to < 0 && h.tnc == 'B' && h.kind == 'I' && h.from == "KORVAN" &&
        frame.data.find("Transfer OK") != std::string::npos) {
      to = h.at;
    }
  }
  if (from < 0 || to < 0) {
    error = "the D command or Transfer OK was not seen on the air";
    return false;
  }
  out = Count(heard, "KORVAN", "BENCHC", from, to);
  out.requests = proxy.Requests();
  return true;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

int Run(const std::vector<std::string>& configs, const std::string& nodeLines) {
  std::printf("korvane against the floor on a shared 1200-baud channel (Dire Wolf 1.6, TXDELAY 30);\n"
              "server node.cfg: %s\n",
              nodeLines.empty() ? "(defaults)" : nodeLines.c_str());
  std::printf("%-14s %9s %9s %6s  %13s  %13s  %11s %6s %6s\n", "transfer", "floor s", "server s", "ratio",
              "frames fl/srv", "again fl/srv", "turns fl/srv", "ratio", "'Y's");
  std::fflush(stdout);
  int failures = 0;
  for (const std::string& config : configs) {
    size_t bytes = 0;
    int paclen = 0, maxframe = 0;
    if (std::sscanf(config.c_str(), "%zu:%d:%d", &bytes, &paclen, &maxframe) != 3 || bytes == 0 || paclen <= 0 ||
        maxframe <= 0) {
      std::fprintf(stderr, "air_time_bench: '%s' is not BYTES:PACLEN:MAXFRAME\n", config.c_str());
      return 1;
    }
    RadioBench bench;
    std::string output;
    if (!bench.Up(1200, output, RadioChannel{true, paclen, maxframe})) {
      std::fprintf(stderr, "air_time_bench: %s\n", output.c_str());
      return 1;
    }
    AirLog air(bench.portA, bench.portB);
    Figures floor, server;
    std::string error;
    const bool ok = RunFloor(bench, air, DataPacketBytes(bytes), paclen, maxframe, floor, error) &&
                    RunServer(bench, air, bytes, paclen, maxframe, nodeLines, server, error);
    if (!ok) {
      std::fprintf(stderr, "air_time_bench: %s: %s\n", config.c_str(), error.c_str());
      ++failures;
      continue;
    }
    char label[64];
    std::snprintf(label, sizeof label, "%zu B %d/%d", bytes, paclen, maxframe);
    std::printf("%-14s %9.1f %9.1f %5.2fx  %6d/%-6d  %6d/%-6d  %5d/%-5d %5.2fx %6d\n", label, floor.seconds,
                server.seconds, Ratio(server.seconds, floor.seconds), floor.framesSent, server.framesSent,
                floor.sentAgain, server.sentAgain, floor.turns, server.turns, Ratio(server.turns, floor.turns),
                server.requests);
    std::fflush(stdout);
  }
  std::printf("(server: the station's D command to the frame with Transfer OK; floor: its first data frame to\n"
              " its last byte; frames and frames sent again: I-frames from the sender's TNC; turns: changes of\n"
              " the sender among the frames each TNC heard of the other; 'Y's: the server's requests to its TNC over\n"
              " the whole session, login to bye)\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace korvane::testing

int main(int argc, char** argv) {
  std::vector<std::string> configs;
  std::string nodeLines;
  bool lines = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      lines = true;
    } else if (lines) {
      nodeLines += arg + "\n";
    } else {
      configs.push_back(arg);
    }
  }
  if (configs.empty()) configs = {"4096:128:4", "16384:128:4", "4096:256:7", "16384:256:7"};
  if (nodeLines.find("final-pause") == std::string::npos) nodeLines += "final-pause = 0\n";
  return korvane::testing::Run(configs, nodeLines);
}
