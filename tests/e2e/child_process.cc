// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/e2e/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::e2e {

namespace {

// Starts a program with chosen standard streams, environment and directory, then polls for its end
// with waitpid. The exit status is kept once collected, and the methods that wait, signal or
// destroy all go through that stored state. RunToEnd builds on this to capture a whole run in
// files, which the byte helpers read back.
int OpenOutput(const std::string& path) {
  return open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// An exit with 3 gives 3, and an end by SIGKILL (9) gives 128 + 9 = 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// The wait after the kill collects the child, so no zombie is left behind.
ChildProcess::~ChildProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Wait(5000);
  }
}

bool ChildProcess::Start(const ChildSpec& launch, std::string& error) {
  status_.reset();
  // The caller's descriptors are duplicated so that closing in, out and err in the parent below
  // leaves the caller's own open. A descriptor wins over a path.
  int out = launch.stdoutFd >= 0 ? dup(launch.stdoutFd) : OpenOutput(launch.stdoutPath);
  int err = launch.stderrFd >= 0 ? dup(launch.stderrFd) : OpenOutput(launch.stderrPath);
  int in = launch.stdinFd >= 0 ? dup(launch.stdinFd) : open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) {
    error = std::string("cannot open the output files: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> argv{launch.program};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  pid_ = fork();
  // From here on only _exit may end the child, so that the test's exit handlers and buffered
  // output are not run twice. A failed chdir or exec shows up as exit code 126 or 127 from Wait;
  // Start itself still returns true.
  if (pid_ == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Otherwise the child would inherit pipe ends and sockets of the test, and their readers might
    // never see the end of the stream.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (!launch.workDir.empty() && chdir(launch.workDir.c_str()) != 0) _exit(126);
    for (const std::string& pair : launch.env) putenv(const_cast<char*>(pair.c_str()));
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(launch.program.c_str(), raw.data());
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  if (pid_ < 0) {
    error = std::string("fork failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::Wait(int timeoutMs) {
  // waitpid hands out an exit status only once, so later calls must answer from the stored one. A
  // timeout of 0 checks once without sleeping.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = ExitCode(status);
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> ChildProcess::StopWith(int signal, int timeoutMs) {
  Signal(signal);
  std::optional<int> code = Wait(timeoutMs);
  if (!code && Running()) {
    kill(pid_, SIGKILL);
    Wait(5000);
    return std::nullopt;
  }
  return code;
}

bool ChildProcess::Running() { return pid_ > 0 && !Wait(0); }

// Once the child has been collected, its pid may belong to another process, hence the check before
// kill.
void ChildProcess::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

RunResult RunToEnd(ChildSpec launch, const std::string& scratchDir, int timeoutMs) {
  // Numbers the output files run1, run2 and so on, so runs sharing a scratch directory keep theirs
  // apart.
  static int serial = 0;
  std::string stem = scratchDir + "/run" + std::to_string(++serial);
  launch.stdoutPath = stem + ".out";
  launch.stderrPath = stem + ".err";
  RunResult result;
  ChildProcess child;
  std::string error;
  if (!child.Start(launch, error)) {
    result.err = error;
    return result;
  }
  std::optional<int> code = child.Wait(timeoutMs);
  if (!code) child.StopWith(SIGKILL, 5000);
  result.exitCode = code.value_or(-1);
  result.out = ReadFileBytes(launch.stdoutPath).value_or("");
  result.err = ReadFileBytes(launch.stderrPath).value_or("");
  return result;
}

// An empty file gives an empty string, not nothing.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace korvane::e2e
