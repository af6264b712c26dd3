// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/stop_request.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(StopRequest, RequestMarksAndWakes) {
  StopRequest stop;
  EXPECT_FALSE(stop.Requested());
  EXPECT_FALSE(Readable(stop.WakeFd()));
  stop.Request();
  EXPECT_TRUE(stop.Requested());
  EXPECT_TRUE(Readable(stop.WakeFd()));
}

TEST(StopRequest, EachStopSignalRequestsAStop) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    StopRequest stop;
    stop.CatchSignals();
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(stop.Requested());
    EXPECT_TRUE(Readable(stop.WakeFd()));
  }
}

TEST(StopRequest, ASignalLeavesErrnoAsTheInterruptedCodeHadIt) {
  // Signals by the thousand fill the wake pipe, whose write then fails: the
  // code a signal lands in must still see its own errno.
  StopRequest stop;
  ::fcntl(stop.WakeFd(), F_SETPIPE_SZ, 4096);
  stop.CatchSignals();
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(::raise(SIGTERM), 0);
  errno = ECONNRESET;
  ::raise(SIGTERM);
  EXPECT_EQ(errno, ECONNRESET);
}

// A stop that comes to a new process before it catches the signals itself
// (its parent's handler, which it starts with, would take it for an object
// nobody there looks at) waits and reaches its own catcher.
TEST(StopRequest, AStopHeldAcrossAForkReachesTheNewProcesssOwnCatcher) {
  StopRequest parent;
  parent.CatchSignals();
  const sigset_t before = StopRequest::HoldSignals();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::raise(SIGTERM);  // the dispatcher's stop, sent right after the fork
    StopRequest own;
    own.CatchSignals();
    StopRequest::LetHeldSignalsThrough();
    ::_exit(own.Requested() ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, &before, nullptr), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stop was lost";
  EXPECT_FALSE(parent.Requested());
  // The signals reach this process again.
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(parent.Requested());
}

}  // namespace
}  // namespace korvane
