// SPDX-License-Identifier: GPL-2.0-or-later
// A station that stops reading in the middle of a download, over the real
// TCP link on virtual time: the link loses it after its stall limit, the
// transfer ends at once and the next station is served within 5 min 2 s of
// the last byte the stalled one took.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "main/server.h"
#include "node/node_substitute.h"
#include "node/tcp/tcp_link.h"
#include "platform/posix/posix_files.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_screen.h"

namespace korvane {
namespace {

constexpr uint64_t kStallMs = 300000;
constexpr uint64_t kNextStationMs = 2000;
constexpr uint16_t kTakeBits = kStatusCanTake | kStatusCanTakeToo;

// A station's end of a TCP connection on loopback; reads never block.
class Wire {
 public:
  Wire(uint16_t port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~Wire() { ::close(fd_); }
  void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  /// Takes what has arrived; true once got holds text.
  bool Got(const std::string& text) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, static_cast<size_t>(n));
    return got.find(text) != std::string::npos;
  }
  std::string got;

 private:
  int fd_ = -1;
};

// Virtual time for the server; every pause lets the node do what the idle
// waiter does on the real platform.
class NodeClock : public sim::SimClock {
 public:
  std::function<void()> idle = [] {};
  void Pause(uint32_t milliseconds) override {
    idle();
    SimClock::Pause(milliseconds);
  }
  void PauseForInput(uint32_t milliseconds) override {
    idle();
    SimClock::PauseForInput(milliseconds);
  }
  void Yield() override {
    idle();
    SimClock::Yield();
  }
  // The stations are real sockets, not scripted events: an idle wait serves
  // the node and lets a millisecond pass.
  void Idle(uint32_t untilTick) override {
    idle();
    if (Ticks() < untilTick) Advance(kIdleStepMs);
  }
};

// The node substitute over a TCP link whose clock is the virtual one, and two
// stations played as the server goes: the first downloads and stops
// reading once the data come; the second calls when the first is let go.
class StallBench : public NodeHost {
 public:
  StallBench()
      : node_([this](std::string&) {
                TcpLinkOptions options;
                options.port = 0;
                auto link = std::make_unique<TcpLink>(options, [this] { return static_cast<int64_t>(clock.Now()); });
                tcp_ = link.get();
                return std::unique_ptr<StationLink>(std::move(link));
              },
              nullptr, nullptr) {
    clock.idle = [this] {
      node_.BeforeWait();
      node_.Service();
      Play();
    };
  }

  uint16_t Presence(uint16_t unit) override { return node_.Presence(unit); }
  void SetUp(uint16_t unit, uint8_t parameters) override { node_.SetUp(unit, parameters); }
  uint16_t Status(uint16_t unit) override {
    const uint16_t bits = node_.Status(unit);
    if ((bits & kTakeBits) != kTakeBits) {
      clock.Advance(1);  // the port waits on a congested link
    } else if (stage_ == Stage::kStalled && tcp_->StationConnected()) {
      lastTakeMs = clock.Now();
    }
    Play();
    return bits;
  }
  uint16_t Receive(uint16_t unit) override { return node_.Receive(unit); }
  void Send(uint16_t unit, uint8_t byte) override { node_.Send(unit, byte); }
  void CommandMode(uint16_t unit) override { node_.CommandMode(unit); }
  ConnectionInfo QueryConnection(uint16_t unit) override {
    // The command-line reader and the service loop poll here, where the
    // idle waiter would let held bytes leave and serve the link.
    node_.BeforeWait();
    node_.Service();
    Play();
    const ConnectionInfo info = node_.QueryConnection(unit);
    if (stage_ >= Stage::kNextCalled && nextServedAtMs == 0 && info.si != 0 && info.address[1] == '8' << 1) {
      nextServedAtMs = clock.Now();
    }
    return info;
  }
  void RequestBye(uint16_t unit) override {
    node_.RequestBye(unit);
    keyboard.PressAltX(clock.Now());
  }

  NodeClock clock;
  sim::SimKeyboard keyboard{clock};
  uint64_t lastTakeMs = 0;
  uint64_t nextServedAtMs = 0;
  bool stalled() const { return stage_ >= Stage::kStalled; }

 private:
  enum class Stage { kIdle, kLoggedIn, kAsked, kReady, kStalled, kNextCalled, kDone };

  void Play() {
    switch (stage_) {
      case Stage::kIdle:
        if (tcp_ == nullptr || !node_.Port()->ConOk()) return;
        first_ = std::make_unique<Wire>(tcp_->ListeningPort(), 4096);
        first_->Send("G4ABC\r");
        stage_ = Stage::kLoggedIn;
        return;
      case Stage::kLoggedIn:
        if (!first_->Got("\rkorvane>\r")) return;
        first_->Send("D A BIG.BIN\r");
        stage_ = Stage::kAsked;
        return;
      case Stage::kAsked:
        if (!first_->Got("\x05\x01")) return;
        first_->Send("\x06\x01");
        stage_ = Stage::kReady;
        return;
      case Stage::kReady:
        if (!first_->Got(std::string("  8388608\0", 10))) return;
        first_->Send("\x06\x02");
        stage_ = Stage::kStalled;  // and reads nothing more
        return;
      case Stage::kStalled:
        if (node_.SessionActive()) return;
        next_ = std::make_unique<Wire>(tcp_->ListeningPort(), 65536);
        next_->Send("G8XYZ\r");
        stage_ = Stage::kNextCalled;
        return;
      case Stage::kNextCalled:
        if (!next_->Got("\rkorvane>\r")) return;
        next_->Send("B\r");
        stage_ = Stage::kDone;
        return;
      case Stage::kDone:
        return;
    }
  }

  NodeSubstitute node_;
  TcpLink* tcp_ = nullptr;
  Stage stage_ = Stage::kIdle;
  std::unique_ptr<Wire> first_, next_;
};

TEST(StalledReader, IsLostAfterTheStallLimitAndTheNextStationIsServedWithinTwoSecondsMore) {
  sim::TempDir dir;
  ::mkdir((dir.Path() + "area").c_str(), 0755);
  dir.Write("area/BIG.BIN", std::string(8 << 20, 'b'));
  dir.Write("korvane.cfg", "1\r\n10\r\nKorvane Test\r\nA," + dir.Path() + "area/,Files,Y,N\r\n*\r\nkorvane>\r\n");
  StallBench bench;
  sim::SimScreen screen;
  PosixFiles files;

  const int code = RunServer(Platform{bench, files, bench.keyboard, bench.clock, screen, bench.clock},
                             (dir.Path() + "korvane").c_str());

  EXPECT_EQ(code, 0);
  ASSERT_TRUE(bench.stalled()) << "the download never got under way";
  ASSERT_NE(bench.nextServedAtMs, 0u) << "the next station was not served";
  EXPECT_GE(bench.nextServedAtMs - bench.lastTakeMs, kStallMs - kNextStationMs) << "lost too early";
  EXPECT_LE(bench.nextServedAtMs - bench.lastTakeMs, kStallMs + kNextStationMs);
}

}  // namespace
}  // namespace korvane
