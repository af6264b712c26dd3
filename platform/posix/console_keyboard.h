// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>

#include "platform/keyboard.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/poll_source.h"
#include "platform/posix/stop_request.h"

namespace korvane {

/// The local keyboard: the bytes of a terminal in keyboard mode, or of a
/// pipe, decoded into keys. At the end of the input (a closed pipe,
/// /dev/null) it simply has no more keys.
///
/// After a stop request it gives keys of its own instead: while a session
/// runs the stop key for a signal's stop (a transfer tells the station why
/// it ends) and ESC for the process's own end, so that a transfer is
/// cancelled as the operator would cancel it; Alt-X once no session runs,
/// so that the idle loop ends.
class ConsoleKeyboard : public Keyboard, public PollSource {
 public:
  /// Looks at the keyboard that read nothing from the descriptor in a row.
  static constexpr int kLooksPerRead = 64;

  /// Reads fd (not owned). stop may be null.
  ConsoleKeyboard(int fd, const StopRequest* stop, NowMs now = MonotonicMs);

  /// Tells whether a session runs; without it, a stop gives Alt-X at once.
  void SetSessionProbe(std::function<bool()> sessionActive) {
    sessionActive_ = std::move(sessionActive);
  }
  /// Tells whether the node has taken the stop (reports the station gone).
  /// The keys of a stop come only from then on, so a command line being
  /// read never gets an ESC before the session learns that it is over.
  void SetStopTakenProbe(std::function<bool()> stopTaken) { stopTaken_ = std::move(stopTaken); }
  /// Tells whether the process's one station has left: once no session
  /// runs, that gives Alt-X as a stop does, so that the idle loop ends. No
  /// ESC comes of it: the session learns of the loss from the node, and what
  /// the station sent before it left is still read.
  void SetStationLeftProbe(std::function<bool()> left) { stationLeft_ = std::move(left); }

  bool KeyWaiting() override;
  Key ReadKey() override;

  void AddPollFds(std::vector<pollfd>& fds) override;
  void Service() override;
  void ServiceReady(const pollfd* ready, size_t count) override;
  /// The end of a lone ESC's wait, while one is held.
  int64_t NextDueMs() override;
  bool InputWaiting() override;

  bool AtEnd() const { return atEnd_; }

 private:
  bool Stopping() const { return stop_ != nullptr && stop_->Requested() && (!stopTaken_ || stopTaken_()); }
  bool Leaving() const { return stationLeft_ && stationLeft_() && !(sessionActive_ && sessionActive_()); }
  void ReadAvailable();

  int fd_;
  const StopRequest* stop_;
  NowMs now_;
  std::function<bool()> sessionActive_;
  std::function<bool()> stopTaken_;
  std::function<bool()> stationLeft_;
  KeyDecoder decoder_;
  bool atEnd_ = false;
  int looksUntilRead_ = 0;
  bool stopSeen_ = false;
};

}  // namespace korvane
