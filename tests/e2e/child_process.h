// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace korvane::e2e {

/// How to start a program for a test.
struct ChildSpec {
  std::string program;
  std::vector<std::string> args;     // after argv[0]
  std::string workDir;               // empty: the test's own
  std::string stdoutPath;            // empty: /dev/null
  std::string stderrPath;            // empty: /dev/null
  std::vector<std::string> env;      // NAME=VALUE added to the test's environment
  int stdinFd = -1;                  // the test's descriptor as standard input; -1: /dev/null
  int stdoutFd = -1;                 // the test's descriptor as standard output; -1: stdoutPath
  int stderrFd = -1;                 // the test's descriptor as standard error; -1: stderrPath
};

/// A child process that never outlives its test: the destructor kills it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool Start(const ChildSpec& launch, std::string& error);
  /// The exit code (128 + signal when a signal ended it), or nothing when it
  /// is still running after timeoutMs.
  std::optional<int> Wait(int timeoutMs);
  /// Sends a signal and waits for the end; kills it when it does not end.
  std::optional<int> StopWith(int signal, int timeoutMs);
  bool Running();
  void Signal(int signal);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

/// Output and exit code of a program run to its end.
struct RunResult {
  int exitCode = -1;  // -1: did not end within the time and was killed
  std::string out;
  std::string err;
};

/// Runs a program to its end, at most timeoutMs, with its output captured in
/// files under scratchDir.
RunResult RunToEnd(ChildSpec launch, const std::string& scratchDir, int timeoutMs);

/// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace korvane::e2e
