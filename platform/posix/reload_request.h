// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <atomic>

#include "platform/posix/poll_source.h"

namespace korvane {

/// A request to read the configuration again: SIGHUP, as systemctl reload
/// sends it. Its descriptor wakes a wait; the request stays until taken.
class ReloadRequest : public PollSource {
 public:
  ReloadRequest();
  ~ReloadRequest() override;
  ReloadRequest(const ReloadRequest&) = delete;
  ReloadRequest& operator=(const ReloadRequest&) = delete;

  /// SIGHUP now requests a reload of this object, undone with it; one
  /// object at a time. A StopRequest must then catch the others without it.
  void CatchSignal();
  /// True once for each request (several before it is taken count as one).
  bool Take();
  /// Readable while a request waits, for poll(2).
  int WakeFd() const { return wakeRead_; }

  /// The wake ends the wait it came in; the request stays until taken, so a
  /// server in a session does not spin on it.
  void AddPollFds(std::vector<pollfd>& fds) override;
  void Service() override { Drain(); }

 private:
  static void OnSignal(int signal);
  void Request();
  void Drain();
  std::atomic<bool> requested_{false};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  bool catching_ = false;
};

}  // namespace korvane
