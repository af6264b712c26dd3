// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmarks of the AGW link with the real server on the fake TNC (not a test):
//   agw_bench frames [PACLEN]   'D' frames per downloaded file against the fewest
//                               its bytes need at that paclen
//   agw_bench idle [SECONDS]    CPU of the server with the AGW link: waiting for a
//                               station, then with a station silent at the prompt
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/fake_agw/agw_server.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool Start(AgwServer& server, const std::vector<std::string>& extra) {
  std::string error;
  if (server.Start(error, extra)) return true;
  std::fprintf(stderr, "agw_bench: %s\n", error.c_str());
  return false;
}

// The frames of one download, from ENQ 01 to EOT 01. The server must wait
// for the station after ENQ 01, after the header and after ETX 01, so the
// fewest frames a link can use is the fewest for each of those four runs of
// bytes; the fewest for all the bytes at once is given beside it.
struct Count {
  size_t frames = 0;
  size_t bytes = 0;
  size_t fewest = 0;       // run by run
  size_t fewestWhole = 0;  // all bytes as one run
};

bool EndsWith(const std::string& data, const char* tail) {
  return data.size() >= 2 && data.compare(data.size() - 2, 2, tail) == 0;
}

Count CountDownload(const std::vector<AgwFrame>& frames, size_t paclen) {
  Count count;
  bool inside = false;
  size_t run = 0;
  for (const AgwFrame& frame : frames) {
    if (!inside && frame.data.compare(0, 2, "\x05\x01") == 0) inside = true;
    if (!inside) continue;
    ++count.frames;
    count.bytes += frame.data.size();
    run += frame.data.size();
    const bool header = frame.data[0] == '\x01';
    const bool eot = EndsWith(frame.data, "\x04\x01");
    if (header || eot || EndsWith(frame.data, "\x05\x01") || EndsWith(frame.data, "\x03\x01")) {
      count.fewest += (run + paclen - 1) / paclen;
      run = 0;
    }
    if (eot) break;
  }
  count.fewestWhole = (count.bytes + paclen - 1) / paclen;
  return count;
}

double Over(size_t frames, size_t fewest) {
  return 100.0 * (static_cast<double>(frames) / static_cast<double>(fewest) - 1.0);
}

int Frames(int paclen) {
  AgwServer server;
  if (!Start(server, {"paclen = " + std::to_string(paclen)})) return 1;
  std::printf("AGW link, paclen %d, maxframe 4: 'D' frames per download (ENQ to EOT)\n", paclen);
  std::printf("%9s %8s %7s %7s %8s %12s %8s\n", "file", "bytes", "frames", "fewest", "over", "fewest whole", "over");
  bool within = true;
  for (size_t size : {size_t{1000}, size_t{10000}, size_t{50000}, size_t{200000}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    e2e::WriteFileBytes(server.files.filesDir + "BENCH.BIN", bytes);
    server.tnc.ClearReceived();
    const e2e::RunResult run =
        server.files.Station({server.bridge.Address(), "G4ABC", "get:A:BENCH.BIN", "bye"}, 600000);
    if (run.exitCode != 0) {
      std::fprintf(stderr, "agw_bench: the download failed: %s\n", run.err.c_str());
      return 1;
    }
    const Count count = CountDownload(FramesTo(server.tnc.Received(), 'D', "G4ABC"), static_cast<size_t>(paclen));
    const double over = Over(count.frames, count.fewest);
    within = within && over <= 2.0;
    std::printf("%9zu %8zu %7zu %7zu %6.2f %% %12zu %6.2f %%\n", size, count.bytes, count.frames, count.fewest, over,
                count.fewestWhole, Over(count.frames, count.fewestWhole));
  }
  std::printf("%s\n", within ? "every file within 2 % of the fewest frames" : "ABOVE 2 %");
  return within ? 0 : 2;
}

double Measure(pid_t pid, int seconds) {
  const double before = CpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return 100.0 * (CpuSeconds(pid) - before) / wall;
}

int Idle(int seconds) {
  AgwServer server;
  if (!Start(server, {})) return 1;
  const pid_t pid = server.files.server.pid();
  std::printf("korvane idle CPU with the AGW link, %d s each (aim: below 1 %% of one core)\n", seconds);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double waiting = Measure(pid, seconds);
  std::printf("%-42s %6.2f %% of one core\n", "registered, waiting for a station:", waiting);
  e2e::ChildProcess station;
  if (!server.files.StartStation(station,
                                 {server.bridge.Address(), "G4ABC", "pause:" + std::to_string(seconds + 5)},
                                 "station")) {
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double silent = Measure(pid, seconds);
  std::printf("%-42s %6.2f %% of one core\n", "station connected, silent at the prompt:", silent);
  return waiting < 1.0 && silent < 1.0 ? 0 : 2;
}

}  // namespace
}  // namespace korvane::testing

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int number = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "frames") return korvane::testing::Frames(number > 0 ? number : 128);
  if (mode == "idle") return korvane::testing::Idle(number > 0 ? number : 30);
  std::fprintf(stderr, "usage: agw_bench frames [PACLEN] | idle [SECONDS]\n");
  return 1;
}
