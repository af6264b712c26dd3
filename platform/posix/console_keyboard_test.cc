// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/console_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace korvane {
namespace {

// The keyboard reads the read end of a pipe that the test writes to.
struct PipeKeyboard {
  // The keyboard's clock is a lambda over nowMs, so time moves only when a test moves it. The
  // lambda holds this, so the struct must stay at the address where it was built. readFd is set
  // before the keyboard is made, because the constructor is handed its value.
  PipeKeyboard() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    readFd = fds[0];
    writeFd = fds[1];
    keyboard = std::make_unique<ConsoleKeyboard>(readFd, &stop, [this] { return nowMs; });
  }
  ~PipeKeyboard() {
    // The keyboard goes before its descriptor is closed. Left to the members' own destruction it
    // would go only after this body, when readFd was no longer open.
    keyboard.reset();
    ::close(readFd);
    // CloseWriter may have closed this end already. Closing the same number twice could hit
    // another descriptor that has been given that number since.
    if (writeFd >= 0) ::close(writeFd);
  }
  /// Types bytes, and the process then waits once, as it does between looks
  /// (a look itself reads the descriptor only now and then).
  void Type(const std::string& bytes) {
    Write(bytes);
    keyboard->Service();
  }
  // Leaves the bytes in the pipe without a Service call, for tests that check when the keyboard
  // itself reads. The assertion also catches a short write.
  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(writeFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    ::close(writeFd);
    // Tells the destructor that this end is already closed.
    writeFd = -1;
  }
  int64_t nowMs = 0;
  int readFd = -1;
  int writeFd = -1;
  StopRequest stop;
  // Declared after stop, whose address it is given, so that stop is built first.
  std::unique_ptr<ConsoleKeyboard> keyboard;
};

TEST(ConsoleKeyboard, BytesFromThePipeBecomeKeysInOrder) {
  PipeKeyboard pipe;
  EXPECT_FALSE(pipe.keyboard->KeyWaiting());
  // The hex escape ends before the x, which is no hex digit, so the bytes are W, CR, ESC and x.
  // ESC and x arrive together and give one key, Alt-X, with 0 in ascii and the key in scan.
  pipe.Type("W\r\x1bx");
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, 'W');
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, 13);
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  const Key altX = pipe.keyboard->ReadKey();
  EXPECT_EQ(altX.ascii, 0);
  EXPECT_EQ(altX.scan, kScanAltX);
  EXPECT_FALSE(pipe.keyboard->KeyWaiting());
}

TEST(ConsoleKeyboard, KeyWaitingTakesNothing) {
  PipeKeyboard pipe;
  pipe.Type("a");
  EXPECT_TRUE(pipe.keyboard->KeyWaiting());
  // A second look right after the first must give the same answer, with the key still there for
  // ReadKey.
  EXPECT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, 'a');
  EXPECT_FALSE(pipe.keyboard->KeyWaiting());
}

TEST(ConsoleKeyboard, LoneEscComesOnceTheWaitHasPassed) {
  PipeKeyboard pipe;
  pipe.Type("\x1b");
  // The clock has not moved, so the ESC could still be the start of a longer key such as Alt-X.
  EXPECT_FALSE(pipe.keyboard->KeyWaiting());
  // Exactly the wait is enough: the limit itself counts as passed.
  pipe.nowMs += KeyDecoder::kEscWaitMs;
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, kAsciiEsc);
}

TEST(ConsoleKeyboard, EndOfInputMeansNoKeysAndNothingToWaitOn) {
  PipeKeyboard pipe;
  pipe.Type("q");
  // Type has already had the q read, so closing the writer must not lose it. The end shows only
  // once that key is taken.
  pipe.CloseWriter();
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, 'q');
  EXPECT_FALSE(pipe.keyboard->KeyWaiting());
  EXPECT_TRUE(pipe.keyboard->AtEnd());
  std::vector<pollfd> fds;
  pipe.keyboard->AddPollFds(fds);
  // A loop rather than a check for an empty list, since other descriptors, such as the stop
  // pipe's, may still be waited on.
  for (const pollfd& fd : fds) EXPECT_NE(fd.fd, pipe.readFd) << "an ended pipe would wake every wait";
}

TEST(ConsoleKeyboard, LooksReadTheDescriptorOnlyNowAndThenButEveryServiceDoes) {
  PipeKeyboard pipe;
  EXPECT_FALSE(pipe.keyboard->KeyWaiting());  // the first look reads
  pipe.Write("k");
  // The look above read the pipe, so the next kLooksPerRead - 1 looks must not. Were the constant
  // 4, looks 1 to 3 would miss the k and the look after the loop would be the fourth, which reads
  // it.
  for (int i = 1; i < ConsoleKeyboard::kLooksPerRead; ++i) {
    ASSERT_FALSE(pipe.keyboard->KeyWaiting()) << "look " << i << " made a system call";
  }
  EXPECT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, 'k');
  pipe.Write("j");
  // The last field is revents, filled in by hand as poll would for a readable pipe. The look at
  // the end has no full count of looks behind it, so only ServiceReady can have read the j.
  pollfd ready{pipe.readFd, POLLIN, POLLIN};
  pipe.keyboard->ServiceReady(&ready, 1);
  EXPECT_TRUE(pipe.keyboard->KeyWaiting()) << "a key read by a wait is there at the next look";
}

TEST(ConsoleKeyboard, ALoneEscIsDueAtTheEndOfItsWait) {
  PipeKeyboard pipe;
  EXPECT_EQ(pipe.keyboard->NextDueMs(), kNeverDue);
  // Moving the clock off zero shows that the due time is a point on the clock, 500 plus the wait,
  // and not just the length of the wait.
  pipe.nowMs = 500;
  pipe.Type("\x1b");
  EXPECT_EQ(pipe.keyboard->NextDueMs(), 500 + KeyDecoder::kEscWaitMs);
  pipe.nowMs += KeyDecoder::kEscWaitMs;
  // No descriptor is ready, as when a wait ends by its time-out. The call alone turns the ESC into
  // a key, after which nothing is due any more.
  pipe.keyboard->ServiceReady(nullptr, 0);
  EXPECT_EQ(pipe.keyboard->NextDueMs(), kNeverDue);
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, kAsciiEsc);
}

TEST(ConsoleKeyboard, StopGivesEscDuringASessionAndAltXAfterIt) {
  PipeKeyboard pipe;
  bool session = true;
  // The probe captures session by reference, so a later change to the variable counts from the
  // next look on.
  pipe.keyboard->SetSessionProbe([&] { return session; });
  // This key is typed before the stop, yet the first key read below is ESC: the stop goes ahead of
  // keys already waiting.
  pipe.Type("a");
  pipe.stop.Request();
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, kAsciiEsc);
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, kAsciiEsc) << "again, as long as the session runs";
  session = false;
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  const Key key = pipe.keyboard->ReadKey();
  EXPECT_EQ(key.ascii, 0);
  EXPECT_EQ(key.scan, kScanAltX);
  // Outside a session the pending Alt-X also counts as input, though no ESC was typed.
  EXPECT_TRUE(pipe.keyboard->InputWaiting()) << "a pause for input ends at once";
}

TEST(ConsoleKeyboard, AStationThatLeftGivesNoKeyDuringItsSessionAndAltXAfterIt) {
  PipeKeyboard pipe;
  bool session = true;
  bool left = false;
  pipe.keyboard->SetSessionProbe([&] { return session; });
  pipe.keyboard->SetStationLeftProbe([&] { return left; });
  // Unlike a stop, a station that has left puts no ESC in during the session and does not push
  // typed keys aside.
  left = true;
  EXPECT_FALSE(pipe.keyboard->KeyWaiting()) << "the session learns of it from the node";
  EXPECT_FALSE(pipe.keyboard->InputWaiting());
  pipe.Type("a");
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, 'a') << "typed keys come as ever";
  session = false;
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  const Key key = pipe.keyboard->ReadKey();
  EXPECT_EQ(key.ascii, 0);
  EXPECT_EQ(key.scan, kScanAltX);
}

// A signal's stop is told apart from the process's own end (its station
// gone), so that a transfer can tell its station why it ends.
TEST(ConsoleKeyboard, AStopBySignalGivesTheStopKeyDuringASessionAndAltXAfterIt) {
  PipeKeyboard pipe;
  bool session = true;
  pipe.keyboard->SetSessionProbe([&] { return session; });
  // Naming the signal as the cause changes the key during the session from ESC to kScanStop. After
  // the session the key is Alt-X, as for a stop without a named cause.
  pipe.stop.Request(StopRequest::Cause::kSignal);
  EXPECT_TRUE(pipe.stop.BySignal());
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  Key key = pipe.keyboard->ReadKey();
  EXPECT_EQ(key.ascii, 0);
  EXPECT_EQ(key.scan, kScanStop);
  pipe.stop.Request();  // the station going as well leaves the cause as it was
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().scan, kScanStop);
  session = false;
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  key = pipe.keyboard->ReadKey();
  EXPECT_EQ(key.ascii, 0);
  EXPECT_EQ(key.scan, kScanAltX);
}

TEST(ConsoleKeyboard, OnlyAnEscEndsAPauseForInputEarly) {
  // Every other key waits for the next look, which drops it: held down, it
  // must not count a station's time-out off faster than its pauses.
  PipeKeyboard pipe;
  // The two probes part here: KeyWaiting is true for the queued letters, InputWaiting is not.
  pipe.Type("aaaa");
  EXPECT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_FALSE(pipe.keyboard->InputWaiting());
  pipe.Type("\x1b");
  EXPECT_FALSE(pipe.keyboard->InputWaiting()) << "a lone ESC is a key only once its wait is over";
  pipe.nowMs += KeyDecoder::kEscWaitMs + 1;
  EXPECT_TRUE(pipe.keyboard->InputWaiting()) << "an ESC behind other keys ends it too";
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, 'a') << "nothing is taken by looking";
}

// However its wait is settled and however often it is looked at, a lone ESC
// is one key, and what is typed after it is a key of its own.
TEST(ConsoleKeyboard, ALoneEscIsGivenOnceWhicheverLookSettlesIt) {
  // Lambdas that capture nothing convert to plain function pointers, so each way of settling the
  // ESC fits in one table.
  const struct {
    const char* name;
    void (*settle)(ConsoleKeyboard&);
  } kSettles[] = {
      {"a wait's service", [](ConsoleKeyboard& k) { k.Service(); }},
      {"a wait's timer", [](ConsoleKeyboard& k) { k.ServiceReady(nullptr, 0); }},
      {"a pause's probe", [](ConsoleKeyboard& k) { EXPECT_TRUE(k.InputWaiting()); }},
      {"a look", [](ConsoleKeyboard& k) { EXPECT_TRUE(k.KeyWaiting()); }},
  };
  for (const auto& settle : kSettles) {
    SCOPED_TRACE(settle.name);
    PipeKeyboard pipe;
    pipe.Type("\x1b");
    // Nothing has looked since the clock moved, so the settle call below is the first to find the
    // wait over.
    pipe.nowMs += KeyDecoder::kEscWaitMs;
    settle.settle(*pipe.keyboard);
    EXPECT_TRUE(pipe.keyboard->InputWaiting());
    ASSERT_TRUE(pipe.keyboard->KeyWaiting());
    EXPECT_EQ(pipe.keyboard->ReadKey().ascii, kAsciiEsc);
    // A second full wait goes by, so that an ESC still held as undecided would fall due again and
    // be caught by the two checks below.
    pipe.nowMs += KeyDecoder::kEscWaitMs;
    pipe.keyboard->ServiceReady(nullptr, 0);
    EXPECT_FALSE(pipe.keyboard->InputWaiting());
    EXPECT_FALSE(pipe.keyboard->KeyWaiting()) << "the ESC came again";
    // If the ESC were still pending, it would join the V into one key, as ESC and x do for Alt-X.
    pipe.Type("V\r");
    ASSERT_TRUE(pipe.keyboard->KeyWaiting());
    const Key v = pipe.keyboard->ReadKey();
    EXPECT_EQ(v.ascii, 'V') << "the letter after the ESC was read with it";
    ASSERT_TRUE(pipe.keyboard->KeyWaiting());
    EXPECT_EQ(pipe.keyboard->ReadKey().ascii, '\r');
    EXPECT_FALSE(pipe.keyboard->KeyWaiting());
  }
}

TEST(ConsoleKeyboard, WaitsOnTheInputAndTheStopPipeUntilAStop) {
  PipeKeyboard pipe;
  std::vector<pollfd> fds;
  pipe.keyboard->AddPollFds(fds);
  // The order matters to the lines below, which take the input as entry 0 and the stop pipe as
  // entry 1.
  ASSERT_EQ(fds.size(), 2u);
  EXPECT_EQ(fds[0].fd, pipe.readFd);
  EXPECT_EQ(fds[1].fd, pipe.stop.WakeFd());
  pipe.stop.Request();
  fds.clear();
  pipe.keyboard->AddPollFds(fds);
  ASSERT_EQ(fds.size(), 2u) << "a stop that comes just before the wait must still end it";
  // Set by hand as poll would for a readable stop pipe. It is through ServiceReady, not through
  // Request, that the keyboard counts the stop as seen.
  fds[1].revents = POLLIN;
  pipe.keyboard->ServiceReady(fds.data(), fds.size());
  fds.clear();
  pipe.keyboard->AddPollFds(fds);
  ASSERT_EQ(fds.size(), 1u) << "once seen, the stop pipe stays readable: waiting on it would spin";
  EXPECT_EQ(fds[0].fd, pipe.readFd);
}

TEST(ConsoleKeyboard, StopKeysComeOnlyOnceTheNodeHasTakenTheStop) {
  PipeKeyboard pipe;
  bool taken = false;
  pipe.keyboard->SetSessionProbe([] { return true; });
  // Without this probe a stop gives its keys at the next look, as the earlier stop tests show.
  // With it, the stop is held back until the probe says true.
  pipe.keyboard->SetStopTakenProbe([&] { return taken; });
  pipe.stop.Request();
  EXPECT_FALSE(pipe.keyboard->KeyWaiting());
  taken = true;
  ASSERT_TRUE(pipe.keyboard->KeyWaiting());
  EXPECT_EQ(pipe.keyboard->ReadKey().ascii, kAsciiEsc);
}

}  // namespace
}  // namespace korvane
