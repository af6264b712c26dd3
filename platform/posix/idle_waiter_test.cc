// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/idle_waiter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace korvane {
namespace {

// A source over a pipe: input waits when the pipe holds a byte.
class PipeSource : public PollSource {
 public:
  PipeSource() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    readFd = fds[0];
    writeFd = fds[1];
  }
  ~PipeSource() override {
    ::close(readFd);
    ::close(writeFd);
  }
  void AddPollFds(std::vector<pollfd>& fds) override { fds.push_back(pollfd{readFd, POLLIN, 0}); }
  void Service() override {
    ++services;
    char byte;
    while (::read(readFd, &byte, 1) == 1) ++bytes;
  }
  bool InputWaiting() override { return bytes > 0; }
  void BeforeWait() override { ++beforeWaits; }
  void Poke() { ASSERT_EQ(::write(writeFd, "x", 1), 1); }

  int readFd = -1;
  int writeFd = -1;
  int services = 0;
  int bytes = 0;
  int beforeWaits = 0;
};

// A source with a time limit of its own, on the test's clock.
class DueSource : public PollSource {
 public:
  explicit DueSource(int64_t due) : due(due) {}
  int64_t NextDueMs() override { return due; }
  void Service() override { ++services; }
  int64_t due;
  int services = 0;
};

TEST(IdleWaiter, AWaitEndsWhenADescriptorIsReadyAndServesOnlyThen) {
  IdleWaiter waiter;
  PipeSource source;
  waiter.AddSource(source);
  source.Poke();
  // No limit of its own: only the byte can end this wait.
  waiter.WaitOnce(-1);
  EXPECT_EQ(waiter.waits, 1u);
  EXPECT_EQ(source.beforeWaits, 1) << "held output goes out before the process blocks";
  EXPECT_EQ(source.services, 1);
  EXPECT_EQ(source.bytes, 1);
}

TEST(IdleWaiter, AWaitEndsWhenASourceIsDue) {
  int64_t now = 1000;
  IdleWaiter waiter([&] { return now; });
  PipeSource pipe;
  DueSource due(now);  // due now: the wait must not block at all
  waiter.AddSource(pipe);
  waiter.AddSource(due);
  waiter.WaitOnce(-1);
  EXPECT_EQ(due.services, 1);
  EXPECT_EQ(pipe.bytes, 0);
}

TEST(IdleWaiter, ALookNeverBlocksNorFlushes) {
  IdleWaiter waiter;
  PipeSource source;
  waiter.AddSource(source);
  waiter.Look();
  EXPECT_EQ(waiter.waits, 0u);
  EXPECT_EQ(source.beforeWaits, 0);
  source.Poke();
  waiter.Look();
  EXPECT_EQ(source.bytes, 1);
}

TEST(IdleWaiter, IdleReturnsAtOnceWhileInputWaits) {
  IdleWaiter waiter;
  PipeSource source;
  waiter.AddSource(source);
  source.Poke();
  waiter.Look();
  waiter.Idle(-1);  // would never end if it waited
  EXPECT_EQ(waiter.waits, 0u);
}

TEST(IdleWaiter, PauseForInputEndsAsSoonAsInputIsThere) {
  IdleWaiter waiter;
  PipeSource source;
  waiter.AddSource(source);
  source.Poke();
  // A long pause: the test would hang for a minute if the byte did not end it.
  EXPECT_TRUE(waiter.PauseForInput(60000));
  EXPECT_EQ(source.bytes, 1);
}

TEST(IdleWaiter, PauseForInputRunsItsFullTimeWithoutInput) {
  int64_t now = 0;
  IdleWaiter waiter([&] { return now; });
  // A source whose every service moves the fake clock on by 40 ms.
  class Ticker : public PollSource {
   public:
    explicit Ticker(int64_t& now) : now_(now) {}
    void Service() override { now_ += 40; }
    int64_t& now_;
  } ticker(now);
  waiter.AddSource(ticker);
  EXPECT_FALSE(waiter.PauseForInput(100));
  EXPECT_GE(now, 100);
}

TEST(IdleWaiter, PauseServesTheSourcesMeanwhile) {
  int64_t now = 0;
  IdleWaiter waiter([&] { return now; });
  PipeSource source;
  waiter.AddSource(source);
  source.Poke();
  class Ticker : public PollSource {
   public:
    explicit Ticker(int64_t& now) : now_(now) {}
    void Service() override { now_ += 60; }
    int64_t& now_;
  } ticker(now);
  waiter.AddSource(ticker);
  waiter.Pause(100);
  EXPECT_EQ(source.bytes, 1) << "the byte that woke the pause was taken";
  EXPECT_GE(now, 100);
}

}  // namespace
}  // namespace korvane
