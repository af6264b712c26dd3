// Korvane on the air: the real server registered on Dire Wolf TNC B, a
// station on TNC A, the two TNCs wired by software audio (radio_bench.sh).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/e2e/e2e_server.h"
#include "tests/fake_agw/raw_agw_client.h"
#include "tests/radio/agw_client_bridge.h"

namespace korvane::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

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

std::string Sha256(const std::string& path) { return Shell("sha256sum < '" + path + "'").substr(0, 64); }

// One UI frame from one TNC must be heard by the other (raw monitoring):
// the audio of a fresh bench can swallow the first frames.
bool HeardAcross(RawAgwClient& from, RawAgwClient& to, const std::string& text) {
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
    const int port = 20000 + static_cast<int>((static_cast<unsigned>(getpid()) * 7919u + attempt * 104729u) % 29000u);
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

class RadioBench {
 public:
  RadioBench() {
    char pattern[] = "/tmp/korvane-radio-XXXXXX";
    run_ = mkdtemp(pattern);
    portA = FreeAgwPort(0);
    portB = FreeAgwPort(portA);
  }
  ~RadioBench() {
    Shell(Script() + " down " + run_ + " 2>&1");
    std::error_code ignored;
    std::filesystem::remove_all(run_, ignored);
  }
  bool Up(std::string& output) {
    output = Shell("RADIO_BENCH_OWNER=" + std::to_string(getpid()) + " " + Script() + " up " + run_ + " " +
                   std::to_string(portA) + " " + std::to_string(portB) + " 9600 2>&1");
    return output.find("radio bench up") != std::string::npos;
  }
  std::string Logs() const {
    return Shell("tail -n 30 " + run_ + "/direwolf-a.log " + run_ + "/direwolf-b.log 2>&1");
  }
  int portA = 0, portB = 0;

 private:
  static std::string Script() { return RADIO_BENCH_SCRIPT; }
  std::string run_;
};

TEST(Radio, AStationOnTheAirRunsWDownloadsUploadsAndSaysBye) {
  RadioBench bench;
  std::string output;
  ASSERT_TRUE(bench.Up(output)) << output;
  {
    RawAgwClient a(static_cast<uint16_t>(bench.portA));
    RawAgwClient b(static_cast<uint16_t>(bench.portB));
    a.Send({0, 'k', 0, "", "", ""});
    b.Send({0, 'k', 0, "", "", ""});
    ASSERT_TRUE(HeardAcross(a, b, "warm-up from A")) << bench.Logs();
    ASSERT_TRUE(HeardAcross(b, a, "warm-up from B")) << bench.Logs();
  }  // Dire Wolf serves three AGW clients at most: these two go

  e2e::E2eServer server;
  server.WriteStandardFiles();
  std::string small;
  for (int i = 0; i < 1500; ++i) small.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
  e2e::WriteFileBytes(server.filesDir + "SMALL.BIN", small);
  const std::string localDir = server.root + "/local/";
  std::filesystem::create_directories(localDir);
  std::string upload = small;
  std::reverse(upload.begin(), upload.end());
  e2e::WriteFileBytes(localDir + "UP.BIN", upload);
  e2e::WriteFileBytes(server.programDir + "node.cfg", "link = agw\nagw = 127.0.0.1:" +
                                                          std::to_string(bench.portB) +
                                                          "\nappl2 = KORVAN\nmaxframe = 7\n");
  std::string error;
  ASSERT_TRUE(server.server.Start({server.ProgramPath(), {}, server.root, server.root + "/stdout.txt",
                                   server.root + "/stderr.txt", {}},
                                  error))
      << error;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (server.Stdout().find("CONOK ON") == std::string::npos && Clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_NE(server.Stdout().find("CONOK ON"), std::string::npos) << server.Stderr();

  AgwClientBridge station(static_cast<uint16_t>(bench.portA), "KORVAN");
  e2e::RunResult run = server.Station(
      {"--timeout", "60", station.Address(), "BENCHC", "cmd:W", "get:A:SMALL.BIN", "put:U:" + localDir + "UP.BIN",
       "bye"},
      150000);
  EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << station.Log() << server.Stderr() << bench.Logs();
  EXPECT_NE(run.out.find("Welcome BENCHC to Korvane Test"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Sample files"), std::string::npos) << run.out;
  EXPECT_EQ(Sha256(server.downloadDir + "SMALL.BIN"), Sha256(server.filesDir + "SMALL.BIN"));
  EXPECT_EQ(Sha256(server.uploadDir + "UP.BIN"), Sha256(localDir + "UP.BIN"));
  EXPECT_NE(station.Log().find("*** DISCONNECTED From Station KORVAN"), std::string::npos) << station.Log();
  EXPECT_EQ(server.Stop(20000), std::optional<int>(0)) << server.Stderr();
}

}  // namespace
}  // namespace korvane::testing
