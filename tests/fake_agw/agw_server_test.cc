// SPDX-License-Identifier: GPL-2.0-or-later
// The real server with link = agw against the fake TNC: registration,
// sessions, transfers, flow control, the end of a station, the TNC going away.
#include "tests/fake_agw/agw_server.h"

#include <gtest/gtest.h>
#include <sys/times.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "node/tcp/tcp_link.h"
#include "tests/support/notify_socket.h"

namespace korvane::testing {
namespace {

using e2e::PromptFrame;
using e2e::StationSocket;
using std::chrono::milliseconds;

constexpr int kReplyMs = 10000;

// Even rounds count up from 0 to 255 and odd rounds count down, so neighbouring rounds differ and
// a swapped or repeated block of 256 bytes shows. Two rounds give 512 bytes, with 255 twice in the
// middle.
std::string EveryByteValue(int rounds) {
  std::string bytes;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(r % 2 ? 255 - i : i));
  }
  return bytes;
}

// Seconds of CPU the process has used, user and system, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program name in brackets and may itself hold spaces or brackets.
  // Reading therefore starts after the last ')' and the space behind it, where field 3 begins;
  // that is why the loop counts from 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  // The kernel counts in clock ticks: at 100 ticks a second, utime 120 and stime 30 give 1.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class AgwServerTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, not the test body that called it.
  void StartServer(const std::vector<std::string>& extra = {}) {
    std::string error;
    ASSERT_TRUE(server.Start(error, extra)) << error;
  }

  StationSocket Login(const std::string& call, std::string& welcome) { return server.Login(call, welcome); }
  StationSocket LoginWhenFree(const std::string& call, std::string& welcome) {
    return server.LoginWhenFree(call, welcome);
  }

  // Runs korvane-station through the bridge.
  e2e::RunResult Station(const std::vector<std::string>& commands) {
    // The bridge's address and the callsign come before the commands, so the frames of such a run
    // are found under G4ABC.
    std::vector<std::string> args{server.bridge.Address(), "G4ABC"};
    args.insert(args.end(), commands.begin(), commands.end());
    return server.files.Station(args, 120000);
  }

  bool WaitFor(const std::function<bool(const std::vector<AgwFrame>&)>& condition, int ms = kReplyMs) {
    return server.tnc.WaitFor(condition, milliseconds(ms));
  }

  AgwServer server;
};

// Registration.

TEST_F(AgwServerTest, RegistersTheCallsignsOfItsApplicationAndWithdrawsThemAtTheEnd) {
  StartServer();
  // No wait is needed here: Start returns true only once two 'X' frames are recorded. Their order
  // is that of node.cfg, appl2 before appl4.
  std::vector<AgwFrame> registered = server.tnc.Received('X');
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered[0], (AgwFrame{0, 'X', 0, "KORVAN", "", ""}));
  EXPECT_EQ(registered[1], (AgwFrame{0, 'X', 0, "KORVAN-4", "", ""}));
  EXPECT_EQ(server.files.Stop(), std::optional<int>(0));
  EXPECT_TRUE(server.tnc.WaitForCount('x', 2)) << "the fake TNC records a frame a moment after it came";
  std::vector<AgwFrame> withdrawn = server.tnc.Received('x');
  ASSERT_EQ(withdrawn.size(), 2u);
  EXPECT_EQ(withdrawn[0].callFrom, "KORVAN");
  EXPECT_EQ(withdrawn[1].callFrom, "KORVAN-4");
  EXPECT_TRUE(server.tnc.WaitForClient(false));
}

TEST_F(AgwServerTest, RegistersOnTheConfiguredRadioPort) {
  StartServer({"radio-port = 2"});
  // Start has seen two 'X' frames by now, so the loop has something to check.
  for (const AgwFrame& frame : server.tnc.Received('X')) EXPECT_EQ(frame.port, 2);
}

TEST_F(AgwServerTest, RefusedRegistrationIsReportedOnStandardError) {
  // Must come before StartServer, because the callsigns are registered while the server starts.
  // StartServer still succeeds, as it waits for the requests and not for a good answer.
  server.tnc.SetRegisterAnswer(false);
  StartServer();
  // The message is written only after the TNC's refusal has come back, which can be later than
  // Start's return, so standard error is read again until it appears or 10 s pass.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.files.Stderr().find("did not register") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_NE(server.files.Stderr().find("agw: the TNC did not register KORVAN on radio port 0\n"),
            std::string::npos)
      << server.files.Stderr();
}

// Sessions.

TEST_F(AgwServerTest, AWholeSessionOverTheAirIsByteExact) {
  StartServer();
  std::string welcome;
  StationSocket station = Login("G4ABC-7", welcome);
  // The station calls as G4ABC-7 and is greeted without the SSID, while the frames checked below
  // carry the full callsign.
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome("G4ABC")));
  // The welcome can reach the station before its frame is in the record, and at(0) would throw on
  // an empty list.
  ASSERT_TRUE(WaitFor([](const std::vector<AgwFrame>& f) { return !FramesTo(f, 'D', "G4ABC-7").empty(); }));
  const AgwFrame connected = FramesTo(server.tnc.Received(), 'D', "G4ABC-7").at(0);
  EXPECT_EQ(connected.callFrom, "KORVAN");
  EXPECT_EQ(connected.pid, kAgwPidText);

  ASSERT_TRUE(station.Send("V\r"));
  EXPECT_EQ(e2e::Escaped(station.ReadUntil(PromptFrame(), kReplyMs)),
            e2e::Escaped("\r\rKorvane YAPP File Server Ver 1.00\r" + PromptFrame()));
  ASSERT_TRUE(station.Send("H\r"));
  EXPECT_EQ(e2e::Escaped(station.ReadUntil(PromptFrame(), kReplyMs)),
            e2e::Escaped("\r\rCommands:\rW - list the areas\r\rB - bye\r" + PromptFrame()));

  ASSERT_TRUE(station.Send("B\r"));
  bool closed = false;
  // The empty string shows that the server sends no text after B; closed tells a real disconnect
  // from a timeout.
  EXPECT_EQ(station.ReadUntilClosed(kReplyMs, closed), "");
  EXPECT_TRUE(closed) << "no 'd' after B";
  // The bridge passes a frame on a moment before the fake TNC records it.
  EXPECT_TRUE(WaitFor([](const std::vector<AgwFrame>& f) { return !FramesTo(f, 'd', "G4ABC-7").empty(); }));
  EXPECT_EQ(FramesTo(server.tnc.Received(), 'd', "G4ABC-7").size(), 1u);

  StationSocket next = LoginWhenFree("M0XYZ", welcome);
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome("M0XYZ")));
}

TEST_F(AgwServerTest, AStationCallingTheSecondCallsignIsServedToo) {
  StartServer();
  // The call is injected straight into the TNC because the bridge was built for KORVAN and cannot
  // stand for a call to KORVAN-4.
  server.tnc.Connect("G4ABC", "KORVAN-4");
  ASSERT_TRUE(WaitFor([](const std::vector<AgwFrame>& f) { return !FramesTo(f, 'D', "G4ABC").empty(); }));
  // The answer has to come from the callsign that was called, not from the first one registered.
  EXPECT_EQ(FramesTo(server.tnc.Received(), 'D', "G4ABC")[0].callFrom, "KORVAN-4");
}

TEST_F(AgwServerTest, KorvaneStationRunsEveryCommandThroughTheAir) {
  StartServer();
  e2e::RunResult run = Station({"cmd:W", "cmd:W A", "cmd:I", "cmd:V", "bye"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Sample files for tests"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Korvane YAPP File Server Ver 1.00"), std::string::npos) << run.out;
}

// Transfers.

class AgwTransfers : public AgwServerTest {
 protected:
  // Smaller than a 256-byte YAPP packet and no divisor of it, so packets run across frame borders
  // and a sender that starts a new frame for each packet would need too many.
  static constexpr int kPaclen = 100;

  void SetUp() override {
    StartServer({"paclen = " + std::to_string(kPaclen), "maxframe = 16"});
    std::filesystem::create_directories(localDir);
  }

  // Can use server because the members of the base class are built before this one.
  std::string localDir = server.files.root + "/local/";
};

TEST_F(AgwTransfers, EveryByteValueComesDownAndGoesUpUnchanged) {
  // 8 rounds make 2048 bytes and the tail adds 7, so the last packet is a short one. The tail
  // holds CR, LF, ESC and the pair 05 01, which is also ENQ: inside a file they must pass as plain
  // data.
  const std::string bytes = EveryByteValue(8) + "\r\n\r\x1b\x05\x01\x18";
  // The same bytes are laid out twice: in the server's area for the get, and in the station's
  // local directory for the put.
  e2e::WriteFileBytes(server.files.filesDir + "ALLBYTES.BIN", bytes);
  e2e::WriteFileBytes(localDir + "ALLBYTES.BIN", bytes);
  e2e::RunResult run = Station({"get:A:ALLBYTES.BIN", "put:U:" + localDir + "ALLBYTES.BIN", "bye"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::ReadFileBytes(server.files.downloadDir + "ALLBYTES.BIN"), bytes);
  EXPECT_EQ(e2e::ReadFileBytes(server.files.uploadDir + "ALLBYTES.BIN"), bytes);
  EXPECT_EQ(server.tnc.SplitFrames(), 0) << "a frame was written in pieces";
}

TEST_F(AgwTransfers, ADownloadLeavesInTheFewestFramesOfPaclen) {
  // The sizes give a packet with a single byte, one that is a byte short of full, and 19 full
  // packets followed by one of 136 bytes.
  for (size_t size : {size_t{1}, size_t{255}, size_t{5000}}) {
    SCOPED_TRACE(size);
    // Makes enough whole rounds and cuts them to size: 5000 / 256 + 1 is 20 rounds, 5120 bytes,
    // cut to 5000.
    const std::string bytes = EveryByteValue(static_cast<int>(size / 256 + 1)).substr(0, size);
    e2e::WriteFileBytes(server.files.filesDir + "DATA.BIN", bytes);
    // FindDownloadBurst takes the first download it finds, so the frames of the size before must
    // be gone.
    server.tnc.ClearReceived();
    e2e::RunResult run = Station({"get:A:DATA.BIN", "bye"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(e2e::ReadFileBytes(server.files.downloadDir + "DATA.BIN"), bytes);

    const std::vector<AgwFrame> frames = server.tnc.Received();
    const std::optional<DownloadBurst> burst = FindDownloadBurst(frames, "G4ABC");
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->bytes, DownloadBurstBytes(size)) << "STX packets and ETX";
    // Rounded up: 5042 bytes need 51 frames of 100, 259 bytes need 3 and 5 bytes need 1.
    EXPECT_EQ(burst->frames, (burst->bytes + kPaclen - 1) / kPaclen);
    for (const AgwFrame& frame : FramesTo(frames, 'D', "G4ABC")) {
      EXPECT_LE(frame.data.size(), static_cast<size_t>(kPaclen));
    }
  }
}

// Flow control.

TEST_F(AgwServerTest, AFullWindowStopsTheFramesAndTheServerSleepsUntilItOpens) {
  StartServer({"maxframe = 4", "paclen = 128"});
  const std::string bytes(5000, 'x');
  e2e::WriteFileBytes(server.files.filesDir + "BIG.BIN", bytes);
  // The TNC now reports 50 frames outstanding, far above maxframe 4, so the window stays shut
  // until the test sets 0. Set before the station calls, so it holds for the whole session.
  server.tnc.SetOutstanding(50);
  e2e::ChildProcess station;
  ASSERT_TRUE(server.files.StartStation(station, {server.bridge.Address(), "G4ABC", "get:A:BIG.BIN", "bye"},
                                        "station"));
  // The welcome and prompt, the reply to D and ENQ fill the window soon.
  ASSERT_TRUE(WaitFor([](const std::vector<AgwFrame>& f) { return FramesTo(f, 'Y', "G4ABC").size() >= 2; }));
  // Taken once the server has asked for the outstanding count at least twice; from here on the
  // number of 'D' frames must stand still.
  const size_t frames = FramesTo(server.tnc.Received(), 'D', "G4ABC").size();
  const double cpu = CpuSeconds(server.files.server.pid());
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(FramesTo(server.tnc.Received(), 'D', "G4ABC").size(), frames) << "frames beyond the window";
  // Counts every 'Y' since the station called, not just those of the 1.5 s pause.
  const size_t polls = FramesTo(server.tnc.Received(), 'Y', "G4ABC").size();
  EXPECT_LT(polls, 40u) << "the TNC is asked far too often";
  // Half a second of CPU in a pause of 1.5 s is a wide margin for a slow machine, yet a busy loop
  // would use nearly all of the pause.
  EXPECT_LT(CpuSeconds(server.files.server.pid()) - cpu, 0.5) << "the server spins while it waits";
  // Opening the window must be enough to wake the transfer: the station has to finish normally and
  // the file has to be whole.
  server.tnc.SetOutstanding(0);
  EXPECT_EQ(station.Wait(120000), std::optional<int>(0));
  EXPECT_EQ(e2e::ReadFileBytes(server.files.downloadDir + "BIG.BIN"), bytes);
}

// The end of a station.

TEST_F(AgwServerTest, TheDisconnectWaitsUntilTheTncHasEveryFrameAcknowledged) {
  StartServer();
  std::string welcome;
  StationSocket station = Login("G4ABC", welcome);
  // Set after the login, so the welcome is already out and only the later frames are held back.
  server.tnc.HoldData(true);
  ASSERT_TRUE(station.Send("V\r"));
  station.ReadUntil(PromptFrame(), kReplyMs);
  ASSERT_TRUE(station.Send("B\r"));
  // The frames sent are held: the server keeps asking and does not disconnect.
  ASSERT_TRUE(WaitFor([](const std::vector<AgwFrame>& f) { return FramesTo(f, 'Y', "G4ABC").size() >= 3; }));
  // Three requests have been made with frames still held, so a server that did not wait for the
  // count to reach 0 could have sent its 'd' by now.
  EXPECT_TRUE(FramesTo(server.tnc.Received(), 'd', "G4ABC").empty());
  server.tnc.Acknowledge();
  ASSERT_TRUE(WaitFor([](const std::vector<AgwFrame>& f) { return !FramesTo(f, 'd', "G4ABC").empty(); }));
  const std::vector<AgwFrame> all = server.tnc.Received();
  // Searches from the end for the last 'd' to the station. d is one more than its position, so
  // all[d - 1] is the 'd' and all[d - 2] the frame before it; the check for d > 1 keeps that
  // second index in range and also fails when no 'd' was found.
  size_t d = all.size();
  while (d > 0 && !(all[d - 1].kind == 'd' && all[d - 1].callTo == "G4ABC")) --d;
  ASSERT_GT(d, 1u);
  EXPECT_EQ(all[d - 2].kind, 'Y') << "the 'd' follows the request that read 0";
}

TEST_F(AgwServerTest, ASecondStationIsToldItIsBusyAndDisconnected) {
  StartServer();
  std::string welcome;
  StationSocket station = Login("G4ABC", welcome);
  server.tnc.Connect("G8XYZ", "KORVAN");
  // The 'd' comes after the busy text, so once it is recorded the list of what G8XYZ was told is
  // complete.
  ASSERT_TRUE(WaitFor([](const std::vector<AgwFrame>& f) { return !FramesTo(f, 'd', "G8XYZ").empty(); }));
  const std::vector<AgwFrame> told = FramesTo(server.tnc.Received(), 'D', "G8XYZ");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].data, TcpLink::kBusyText);
  // The refused call must not disturb the first station, whose session still answers.
  ASSERT_TRUE(station.Send("V\r"));
  EXPECT_NE(station.ReadUntil(PromptFrame(), kReplyMs).find("Ver 1.00"), std::string::npos);
}

TEST_F(AgwServerTest, AStationThatDisconnectsEndsItsSessionAndTheNextIsServed) {
  StartServer();
  std::string welcome;
  {
    StationSocket station = Login("G4ABC", welcome);
    ASSERT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome("G4ABC")));
  }  // the station goes: the bridge gives the server a 'd'
  // The server may need a moment to end the old session, and a plain Login could meet the busy
  // text.
  StationSocket next = LoginWhenFree("M0XYZ", welcome);
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome("M0XYZ")));
  EXPECT_TRUE(FramesTo(server.tnc.Received(), 'd', "G4ABC").empty()) << "a 'd' for a station already gone";
}

// The TNC itself.

TEST_F(AgwServerTest, TheTncGoingAwayLosesTheStationAndTheServerComesBackRegistered) {
  StartServer();
  std::string welcome;
  StationSocket station = Login("G4ABC", welcome);
  server.tnc.DropClient();
  // Two 'X' frames are from the start and two more from the new connection, hence 4. The longer
  // limit leaves the server time to notice the loss and connect again.
  ASSERT_TRUE(server.tnc.WaitForCount('X', 4, milliseconds(15000))) << server.files.Stderr();
  EXPECT_NE(server.files.Stderr().find("agw: lost the TNC at " + server.tnc.Address()), std::string::npos)
      << server.files.Stderr();
  EXPECT_TRUE(server.files.server.Running());
  station.Close();
  StationSocket next = LoginWhenFree("M0XYZ", welcome);
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome("M0XYZ")));
}

// The service manager sees the TNC go and come back, with one station or
// with several in processes of their own (the dispatcher keeps the TNC).
TEST(AgwServiceNotify, WhileTheTncIsAwayTheStatusSaysWhatTheServerWaitsFor) {
  // stations is the extra line for node.cfg; serving is the status text expected for it, with
  // "station" or "stations" to match the number.
  struct Row {
    const char* stations;
    const char* serving;
  };
  for (const Row& row : {Row{"stations = 1", "STATUS=serving 0 of 1 station"},
                         Row{"stations = 2", "STATUS=serving 0 of 2 stations"}}) {
    SCOPED_TRACE(row.stations);
    NotifySocket manager;
    ASSERT_TRUE(manager.Ok());
    AgwServer server;
    // Start hands files.env to the program, so the manager's socket has to be in it before that
    // call.
    server.files.env = {manager.Environment()};
    std::string error;
    ASSERT_TRUE(server.Start(error, {row.stations})) << error;
    const std::string serving = row.serving;
    // Compares the whole message, so the plain status awaited at the end cannot be met by the
    // first one, which carries READY=1 in front.
    const auto told = [&](const std::string& text) {
      return manager.WaitFor([&](const std::string& message) { return message == text; });
    };
    EXPECT_TRUE(told("READY=1\n" + serving));
    // Refusing comes before dropping: the other way round the server could reconnect in between
    // and never report that it waits.
    server.tnc.Refuse(true);
    server.tnc.DropClient();
    EXPECT_TRUE(told("STATUS=waiting for the TNC at " + server.tnc.Address())) << server.files.Stderr();
    server.tnc.Refuse(false);
    EXPECT_TRUE(told(serving)) << server.files.Stderr();
    EXPECT_EQ(server.files.Stop(), 0);
  }
}

// After the reason, before the screen's "BPQ Code not loaded".
constexpr char kLinkNotStarted[] =
    "korvane: the station link could not start; fix the line above and start again\n";

TEST_F(AgwServerTest, AnUnreachableTncAtStartEndsTheServerWithItsReason) {
  server.tnc.Refuse(true);
  // Writes node.cfg by hand and runs the program to its end, since Start would wait for a
  // registration that cannot come.
  e2e::WriteFileBytes(server.files.programDir + "node.cfg", server.NodeConfig({}));
  const e2e::RunResult run = e2e::RunToEnd(
      {server.files.ProgramPath(), {}, server.files.root, "", "", {}}, server.files.root, 20000);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("BPQ Code not loaded"), std::string::npos) << run.out;
  // The whole of standard error is compared, so any further line fails the test too. The reason
  // must come first, as the closing text points to "the line above".
  EXPECT_EQ(run.err, "korvane: cannot reach the AGW TNC at " + server.tnc.Address() + ": Connection refused\n" +
                         kLinkNotStarted);
}

TEST_F(AgwServerTest, ABadNodeConfigurationEndsTheServerNamingTheLine) {
  e2e::WriteFileBytes(server.files.programDir + "node.cfg", server.NodeConfig({"paclen = 300"}));
  const e2e::RunResult run = e2e::RunToEnd(
      {server.files.ProgramPath(), {}, server.files.root, "", "", {}}, server.files.root, 20000);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "korvane: " + server.files.programDir + "node.cfg line 6: paclen must be a number from 1 to 256, not '300'\n" +
                         kLinkNotStarted);
}

}  // namespace
}  // namespace korvane::testing
