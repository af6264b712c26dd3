// SPDX-License-Identifier: GPL-2.0-or-later
// What the real server tells systemd through NOTIFY_SOCKET: READY=1 once
// its link is up, a STATUS= line kept current, STOPPING=1 at a stop.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/e2e_server.h"
#include "tests/support/notify_socket.h"

namespace korvane::e2e {
namespace {

using korvane::testing::NotifySocket;

// Starts the server with a notification socket in its environment and compares the messages that
// arrive there with the states the tests bring about. Each test sets up its files and options
// first, then starts the server, moves stations in and out, and waits for the matching status
// through Told. Messages supplies the text for a failure. The fixture's socket also serves servers
// that a test creates for itself.
class ServiceNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager.Ok());
    // Set before any test calls Start, since a process gets its environment when it is launched.
    server.env = {manager.Environment()};
  }
  // Waits for a message that is exactly text.
  bool Told(const std::string& text) {
    // Equality, not a search: the first status arrives joined to READY=1, so it cannot be mistaken
    // for the bare "STATUS=serving 0 of 1 station" sent after a station leaves.
    return manager.WaitFor([&](const std::string& message) { return message == text; });
  }
  std::string Messages() {
    std::string all;
    for (const std::string& message : manager.Messages()) all += "[" + message + "] ";
    return all;
  }

  // Declared before the server and so destroyed after it: the socket outlives the server that
  // reports to it.
  NotifySocket manager;
  E2eServer server;
};

TEST_F(ServiceNotify, OneStationReadyServingAndStopping) {
  server.WriteStandardFiles();
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  EXPECT_TRUE(Told("READY=1\nSTATUS=serving 0 of 1 station")) << Messages();
  std::string welcome;
  {
    StationSocket station = server.Login("G4ABC", welcome);
    EXPECT_TRUE(Told("STATUS=serving 1 of 1 station")) << Messages();
    station.Send("B\r");
    bool closed = false;
    // Waits for the server's side of the disconnect before the count is expected to fall back to
    // 0.
    station.ReadUntilClosed(10000, closed);
  }
  EXPECT_TRUE(Told("STATUS=serving 0 of 1 station")) << Messages();
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(Told("STOPPING=1\nSTATUS=stopping")) << Messages();
  // READY once, and nothing after the stop.
  const std::vector<std::string>& all = manager.Messages();
  // Later status changes must not repeat READY=1, whatever else their message holds.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& m) { return m.find("READY=1") != std::string::npos; }), 1);
  EXPECT_EQ(all.back(), "STOPPING=1\nSTATUS=stopping");
}

TEST_F(ServiceNotify, SeveralStationsAreCountedAsTheyCome) {
  server.WriteStandardFiles();
  server.extraNodeLines = {"stations = 2"};
  server.awaitRegistration = false;
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  EXPECT_TRUE(Told("READY=1\nSTATUS=serving 0 of 2 stations")) << Messages();
  std::string welcome;
  StationSocket first = server.Login("G4ABC", welcome);
  StationSocket second = server.Login("G8XYZ", welcome);
  EXPECT_TRUE(Told("STATUS=serving 2 of 2 stations")) << Messages();
  // Both links are dropped without a B, so the count must also fall when a station simply goes
  // away.
  first.Close();
  second.Close();
  EXPECT_TRUE(Told("STATUS=serving 0 of 2 stations")) << Messages();
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(Told("STOPPING=1\nSTATUS=stopping")) << Messages();
}

// The server keeps running without korvane.cfg, as ever; the manager hears why
// it serves nobody.
TEST_F(ServiceNotify, WithoutKorvaneCfgTheStatusSaysItServesNobody) {
  // The two values cover both ways of running, one station at a time and several at once.
  // WriteStandardFiles is not called for this server.
  for (const char* stations : {"stations = 1", "stations = 3"}) {
    SCOPED_TRACE(stations);
    E2eServer bare;
    bare.env = server.env;
    bare.extraNodeLines = {stations};
    bare.awaitRegistration = false;  // nothing registers: it listens, that is all
    std::string error;
    ASSERT_TRUE(bare.Start(error)) << error;
    EXPECT_TRUE(Told("READY=1\nSTATUS=no usable korvane.cfg: serving nobody")) << Messages();
    EXPECT_TRUE(bare.server.Running());
    EXPECT_EQ(bare.Stop(), 0);
    EXPECT_TRUE(Told("STOPPING=1\nSTATUS=stopping")) << Messages();
  }
}

TEST_F(ServiceNotify, ALinkThatCannotStartIsNeverReady) {
  server.WriteStandardFiles();
  // An unknown key makes the server give up at startup, with exit code 1.
  server.WriteNodeConfig({"bogus = 1"});
  // The server is expected to end by itself, so it is run to its end, bounded by 20 seconds,
  // rather than started and stopped.
  const RunResult run =
      RunToEnd({server.ProgramPath(), {}, server.root, "", "", {manager.Environment()}}, server.root, 20000);
  EXPECT_EQ(run.exitCode, 1);
  // No message at all passes too; only a READY=1 is wrong here.
  for (const std::string& message : manager.Messages(std::chrono::milliseconds(200))) {
    EXPECT_EQ(message.find("READY=1"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace korvane::e2e
