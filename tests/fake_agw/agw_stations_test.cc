// SPDX-License-Identifier: GPL-2.0-or-later
// stations = 2 on the AGW link: two stations served at once over the one
// connection to the TNC, each with its own window of frames.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <stop_token>
#include <thread>

#include "node/tcp/tcp_link.h"
#include "tests/fake_agw/agw_server.h"

namespace korvane::testing {
namespace {

using e2e::PromptFrame;
using e2e::StationSocket;
using std::chrono::milliseconds;

// Runs a server with two stations on the fake TNC and judges it mainly by the frames the TNC
// records. The tests about windows have the TNC hold data frames as unacknowledged and let Air
// clear them, so that windows fill and open; scripted outstanding counts then keep a window shut
// or let it drain. korvane-station programs connect through the bridge, while StationSocket logins
// are driven by the test itself. kPaclen and kMaxframe go both into the server's configuration and
// into the limits checked.
constexpr int kPaclen = 100;
constexpr uint32_t kMaxframe = 4;
// The frames the TNC may hold for a station: its window and as many ahead.
constexpr uint32_t kHeld = 2 * kMaxframe;
constexpr int kWaitMs = 60000;
// The index is shared: station i has kCalls[i], names[i], files[i] and stations[i].
constexpr const char* kCalls[2] = {"G4ABC", "G8XYZ"};

// Repeatable content that differs by seed. The i / 251 term shifts the pattern, which would
// otherwise repeat every 256 bytes, so a lost or swapped block shows. With seed 1, byte 0 is 1,
// byte 1 is 8 and byte 251 is 223, from 1757 + 1 + 1 = 1759 less 6 * 256.
std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251 + static_cast<size_t>(seed)) & 0xFF);
  return bytes;
}

// The air: what the TNC holds goes out and is acknowledged every few
// milliseconds, until stopped.
class Air {
 public:
  // The thread uses tnc until it is stopped, so the Air must go before the fake does; its jthread
  // stops and joins when destroyed.
  explicit Air(FakeAgwTnc& tnc)
      : thread_([&tnc](std::stop_token stop) {
          while (!stop.stop_requested()) {
            tnc.Acknowledge();
            std::this_thread::sleep_for(milliseconds(20));
          }
        }) {}
  // No acknowledgement comes after this returns. It is for one call only, as a second join would
  // throw.
  void Stop() {
    thread_.request_stop();
    thread_.join();
  }

 private:
  std::jthread thread_;
};

// True once the download to call has its header out and data after it.
bool BurstUnderWay(const std::vector<AgwFrame>& frames, const std::string& call) {
  bool header = false;
  for (const AgwFrame& frame : FramesTo(frames, agw_kind::kData, call)) {
    // Tested before header is updated, so the header frame alone is not enough: another data frame
    // has to follow it.
    if (header) return true;
    header = frame.data.size() > 1 && frame.data[0] == '\x01';
  }
  return false;
}

class AgwStations : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start(error, {"stations = 2", "paclen = " + std::to_string(kPaclen),
                                     "maxframe = " + std::to_string(kMaxframe)}))
        << error;
  }

  // Both stations download at once with korvane-station, left running:
  // station i the file names[i] of files[i].
  void StartDownloads(e2e::ChildProcess (&stations)[2], const std::string (&names)[2],
                      const std::string (&files)[2]) {
    for (int i = 0; i < 2; ++i) {
      // The file is in place before the program that asks for it starts.
      e2e::WriteFileBytes(server.files.filesDir + names[i], files[i]);
      ASSERT_TRUE(server.files.StartStation(
          stations[i], {server.bridge.Address(), kCalls[i], "get:A:" + names[i], "bye"}, kCalls[i]));
    }
  }
  std::string Err(int i) const { return e2e::ReadFileBytes(server.files.root + "/" + kCalls[i] + ".err").value_or(""); }
  std::optional<std::string> Downloaded(const std::string& name) const {
    return e2e::ReadFileBytes(server.files.downloadDir + name);
  }
  bool BothBurstsUnderWay() {
    return WaitFor([](const std::vector<AgwFrame>& f) {
      return BurstUnderWay(f, kCalls[0]) && BurstUnderWay(f, kCalls[1]);
    });
  }
  bool WaitFor(const std::function<bool(const std::vector<AgwFrame>&)>& condition, int ms = kWaitMs) {
    return server.tnc.WaitFor(condition, milliseconds(ms));
  }
  // The server goes on asking the TNC about both stations (three requests
  // each) and disconnects neither.
  void ExpectAskingWithoutADisconnect(const std::string& when) {
    SCOPED_TRACE(when);
    // Counted first, so that only requests made from here on satisfy the wait.
    const size_t asked[2] = {Count('Y', 0), Count('Y', 1)};
    EXPECT_TRUE(WaitFor([&](const std::vector<AgwFrame>& f) {
      for (int i = 0; i < 2; ++i) {
        // A disconnect ends the wait early, and the check after it reports the failure without
        // using up the timeout.
        if (!FramesTo(f, 'd', kCalls[i]).empty()) return true;
      }
      return FramesTo(f, 'Y', kCalls[0]).size() >= asked[0] + 3 && FramesTo(f, 'Y', kCalls[1]).size() >= asked[1] + 3;
    })) << "the server stopped asking";
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Count('d', i), 0u) << kCalls[i] << " disconnected before its frames had gone";
  }
  size_t Count(char kind, int i) const { return FramesTo(server.tnc.Received(), kind, kCalls[i]).size(); }

  AgwServer server;
};

TEST_F(AgwStations, TwoDownloadsAtOnceInterleaveEachWholeInTheFewestFramesWithinItsWindow) {
  // Without holding, MostUnacknowledged would stay 0 and the window check below would prove
  // nothing.
  server.tnc.HoldData(true);
  Air air(server.tnc);
  const std::string names[2] = {"ONE.BIN", "TWO.BIN"};
  const std::string files[2] = {Pattern(8000, 1), Pattern(6000, 2)};
  e2e::ChildProcess stations[2];
  StartDownloads(stations, names, files);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kCalls[i]);
    EXPECT_EQ(stations[i].Wait(kWaitMs), 0) << Err(i);
    // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes.
    EXPECT_TRUE(Downloaded(names[i]) == files[i]) << names[i] << " is not the file sent";
  }

  const std::vector<AgwFrame> frames = server.tnc.Received();
  std::optional<DownloadBurst> bursts[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kCalls[i]);
    bursts[i] = FindDownloadBurst(frames, kCalls[i]);
    ASSERT_TRUE(bursts[i]);
    EXPECT_EQ(bursts[i]->bytes, DownloadBurstBytes(files[i].size())) << "STX packets and ETX";
    // Rounded up: 250 bytes at 100 a frame would give 349 / 100 = 3 frames.
    EXPECT_EQ(bursts[i]->frames, (bursts[i]->bytes + kPaclen - 1) / kPaclen) << "not the fewest frames";
    EXPECT_LE(server.tnc.MostUnacknowledged(kCalls[i]), kHeld) << "frames beyond the station's window";
  }
  // Each header precedes the other's end, which holds only if the two bursts overlap in the
  // recorded order.
  EXPECT_TRUE(bursts[0]->header < bursts[1]->etx && bursts[1]->header < bursts[0]->etx)
      << "one download left only after the other";
  for (const AgwFrame& frame : frames) {
    if (frame.kind == agw_kind::kData) {
      EXPECT_LE(frame.data.size(), static_cast<size_t>(kPaclen));
    }
  }
}

TEST_F(AgwStations, AFullWindowHoldsOnlyItsStationWhileTheOtherFinishes) {
  server.tnc.HoldData(true);
  Air air(server.tnc);
  const std::string names[2] = {"LONG.BIN", "SHORT.BIN"};
  const std::string files[2] = {Pattern(12000, 3), Pattern(6000, 4)};
  e2e::ChildProcess stations[2];
  StartDownloads(stations, names, files);
  ASSERT_TRUE(BothBurstsUnderWay()) << "the downloads did not get under way";

  // From the next request on, the TNC says the first station's window is
  // full. The server asks only with the window full, so no frame to that
  // station may follow the request.
  server.tnc.SetOutstanding(kCalls[0], 50);
  // Counted after the new figure is set, so the next request is sure to read at least 50, far
  // above kHeld, whatever Air acknowledges meanwhile.
  const size_t asked = Count('Y', 0);
  ASSERT_TRUE(WaitFor([&](const std::vector<AgwFrame>& f) { return FramesTo(f, 'Y', kCalls[0]).size() > asked; }));
  const size_t held = Count('D', 0);

  EXPECT_EQ(stations[1].Wait(kWaitMs), 0) << Err(1);
  EXPECT_TRUE(Downloaded(names[1]) == files[1]) << names[1] << " is not the file sent";
  EXPECT_EQ(Count('D', 0), held) << "frames to a station whose window is full";
  // More than the one request awaited above: the server has to keep asking, or it would not notice
  // the window opening.
  EXPECT_GT(Count('Y', 0), asked + 1) << "the server stopped asking about the full window";
  EXPECT_TRUE(stations[0].Running());

  // Takes the scripted 50 away, so that only the frames really held count again.
  server.tnc.SetOutstanding(kCalls[0], 0);
  EXPECT_EQ(stations[0].Wait(kWaitMs), 0) << Err(0);
  EXPECT_TRUE(Downloaded(names[0]) == files[0]) << names[0] << " is not the file sent";
  for (int i = 0; i < 2; ++i) {
    EXPECT_LE(server.tnc.MostUnacknowledged(kCalls[i]), kHeld) << kCalls[i];
  }
}

TEST_F(AgwStations, AThirdStationIsToldBusyAndServedOnceAnotherHasGone) {
  std::string welcome;
  StationSocket first = server.Login(kCalls[0], welcome);
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome(kCalls[0])));
  StationSocket second = server.Login(kCalls[1], welcome);
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome(kCalls[1])));

  StationSocket third = server.Login("M0NEW", welcome);
  // The login gets the busy text where a welcome would stand.
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(TcpLink::kBusyText));
  bool closed = false;
  third.ReadUntilClosed(kWaitMs, closed);
  EXPECT_TRUE(closed) << "no 'd' after the busy text";
  EXPECT_TRUE(WaitFor([](const std::vector<AgwFrame>& f) { return !FramesTo(f, 'd', "M0NEW").empty(); }));

  // The refusal must leave the two sessions in place, so both still answer a command.
  for (StationSocket* station : {&first, &second}) {
    ASSERT_TRUE(station->Send("V\r"));
    EXPECT_NE(station->ReadUntil(PromptFrame(), kWaitMs).find("Ver 1.00"), std::string::npos);
  }
  ASSERT_TRUE(first.Send("B\r"));
  first.ReadUntilClosed(kWaitMs, closed);
  EXPECT_TRUE(closed) << "no 'd' after B";
  StationSocket again = server.LoginWhenFree("M0NEW", welcome);
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome("M0NEW")));
  ASSERT_TRUE(second.Send("V\r"));
  EXPECT_NE(second.ReadUntil(PromptFrame(), kWaitMs).find("Ver 1.00"), std::string::npos);
}

// The station's own process writes the log, far from the TNC: the radio
// port still comes with the station.
TEST_F(AgwStations, ARelayedStationsTransferLogSaysItCameFromTheRadioPort) {
  const std::string file = Pattern(1000, 7);
  e2e::WriteFileBytes(server.files.filesDir + "LOG.BIN", file);
  e2e::ChildProcess station;
  ASSERT_TRUE(server.files.StartStation(station, {server.bridge.Address(), kCalls[0], "get:A:LOG.BIN", "bye"},
                                        kCalls[0]));
  EXPECT_EQ(station.Wait(kWaitMs), 0) << Err(0);
  const std::string call = kCalls[0];
  const std::vector<std::string> lines = {call + " connected from AGW radio port 0",
                                          call + " D A LOG.BIN size=1000 moved=1000"};
  // Each line is looked for by itself and waited for, since the output may trail the station
  // program's end.
  for (const std::string& line : lines) {
    EXPECT_TRUE(e2e::Eventually([&] { return server.files.Stdout().find(line) != std::string::npos; }))
        << line << " not in:\n"
        << server.files.Stdout();
  }
}

// The stations went with the TNC: each one's process ends its session, and
// the server registers again and serves the next.
TEST_F(AgwStations, ALostTncEndsEveryStationsSessionAndTheServerServesOnceItIsBack) {
  std::string welcome;
  StationSocket first = server.Login(kCalls[0], welcome);
  StationSocket second = server.Login(kCalls[1], welcome);
  // Taken before the drop, so that the wait below needs two new 'X' frames, one for each callsign
  // the server registers.
  const size_t registered = server.tnc.Received('X').size();
  server.tnc.DropClient();
  for (const char* call : kCalls) {
    EXPECT_TRUE(e2e::Eventually([&] {
      return server.files.Stdout().find(std::string(call) + " disconnected") != std::string::npos;
    })) << call << "'s session did not end:\n"
        << server.files.Stdout();
  }
  ASSERT_TRUE(server.tnc.WaitForCount('X', registered + 2)) << server.files.Stderr();
  first.Close();
  second.Close();
  StationSocket next = server.LoginWhenFree("M0NEW", welcome);
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome("M0NEW")));
  EXPECT_TRUE(server.files.server.Running());
}

TEST_F(AgwStations, SigtermDuringTwoDownloadsDrainsAndDisconnectsEachThenWithdrawsTheCalls) {
  server.tnc.HoldData(true);
  Air air(server.tnc);
  const std::string names[2] = {"ONE.BIN", "TWO.BIN"};
  // Far more than the 8 frames of 100 bytes held for a station, so both windows can fill with data
  // still left to send.
  const std::string files[2] = {Pattern(20000, 5), Pattern(20000, 6)};
  e2e::ChildProcess stations[2];
  StartDownloads(stations, names, files);
  ASSERT_TRUE(BothBurstsUnderWay()) << "the downloads did not get under way";
  // The air goes quiet: both windows fill and stay full.
  air.Stop();
  ASSERT_TRUE(e2e::Eventually([&] {
    return server.tnc.Unacknowledged(kCalls[0]) >= kHeld && server.tnc.Unacknowledged(kCalls[1]) >= kHeld;
  }));
  server.files.server.Signal(SIGTERM);
  ExpectAskingWithoutADisconnect("while the TNC holds a full window");
  // The windows open with one frame still on the air: a station whose
  // window is not full is asked about only while it drains.
  server.tnc.HoldData(false);
  // Set before Acknowledge so that the figure never touches 0, which would let the server
  // disconnect: with 8 frames held it reads 8, then 9, then 1.
  server.tnc.SetOutstanding(1);
  server.tnc.Acknowledge();
  ExpectAskingWithoutADisconnect("while one frame is on the air");
  // The callsigns stay registered while stations are still draining.
  EXPECT_TRUE(server.tnc.Received('x').empty());

  server.tnc.SetOutstanding(0);
  EXPECT_EQ(server.files.server.Wait(kWaitMs), std::optional<int>(0)) << server.files.Stderr();
  ASSERT_TRUE(server.tnc.WaitForCount('x', 2)) << "the fake TNC records a frame a moment after it came";
  const std::vector<AgwFrame> frames = server.tnc.Received();
  ASSERT_GE(frames.size(), 2u);
  // The withdrawals are the last two frames of all, so both disconnects came before them.
  EXPECT_EQ(frames[frames.size() - 2], (AgwFrame{0, 'x', 0, AgwServer::kCall, "", ""}));
  EXPECT_EQ(frames.back(), (AgwFrame{0, 'x', 0, AgwServer::kSecondCall, "", ""}));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kCalls[i]);
    EXPECT_EQ(FramesTo(frames, 'd', kCalls[i]).size(), 1u);
    std::vector<AgwFrame> to;  // every frame to the station
    for (const AgwFrame& frame : frames) {
      // The 'x' frames carry an empty callTo and do not enter this list, so its end is the last
      // frame to the station itself.
      if (frame.callTo == kCalls[i]) to.push_back(frame);
    }
    ASSERT_GE(to.size(), 2u);
    EXPECT_EQ(to.back().kind, 'd') << "frames after the disconnect";
    EXPECT_EQ(to[to.size() - 2].kind, 'Y') << "the 'd' follows the request that read 0";
    // Only the ending counts here; the exit code may be anything.
    EXPECT_TRUE(stations[i].Wait(kWaitMs).has_value()) << "the station program did not end";
  }
}

}  // namespace
}  // namespace korvane::testing
