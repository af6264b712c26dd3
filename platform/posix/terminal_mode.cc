// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/terminal_mode.h"

#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace korvane {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// Global because atexit and signal handlers reach nothing else.
struct termios gSaved;
volatile sig_atomic_t gSavedFd = -1;
struct sigaction gPrevious[kFatalCount];
bool gHandlersInstalled = false;

void OnFatalSignal(int signal) {
  TerminalMode::Restore();
  for (int i = 0; i < kFatalCount; ++i) {
    // The next arrival of the signal must meet the earlier action, or this handler would run again
    // and again.
    if (kFatalSignals[i] == signal) sigaction(signal, &gPrevious[i], nullptr);
  }
  // Returning re-runs a faulting instruction; a raised signal is delivered
  // once this handler is done. Either way the earlier action now takes it.
  if (signal != SIGSEGV && signal != SIGBUS && signal != SIGFPE && signal != SIGILL) raise(signal);
}

void InstallHandlers() {
  // A second pass would store OnFatalSignal itself in gPrevious, losing the earlier actions.
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  atexit(&TerminalMode::Restore);
  struct sigaction action = {};
  action.sa_handler = &OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &action, &gPrevious[i]);
}

}  // namespace

bool TerminalMode::EnterKeyboardMode(int fd) {
  if (!isatty(fd)) return false;
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) return false;
  struct termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  gSaved = saved;
  gSavedFd = fd;
  InstallHandlers();
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
    gSavedFd = -1;
    return false;
  }
  return true;
}

void TerminalMode::Restore() {
  const int fd = gSavedFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gSaved);
}

}  // namespace korvane
