// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <signal.h>

#include <atomic>

namespace korvane {

/// A request to stop the server: SIGINT, SIGTERM or SIGHUP (unless it
/// reloads), or Request().
/// The platform turns it into keys (ESC while a session runs, then Alt-X)
/// and the node substitute into a lost station, so the server ends through
/// its own normal way out.
class StopRequest {
 public:
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  /// SIGINT, SIGTERM and SIGHUP now request a stop of this object. One
  /// object at a time catches them; the handlers are undone with it.
  /// hangUpStops false: SIGHUP is left to a ReloadRequest (a server that
  /// reloads) or ignored.
  void CatchSignals(bool hangUpStops = true);
  /// Holds SIGINT, SIGTERM and SIGHUP back (blocked) and gives the signal
  /// mask before, to be restored: for a fork whose process catches them
  /// itself, then calls LetHeldSignalsThrough. Until then its parent's
  /// handler would take a stop for the parent's object, which nobody there
  /// looks at.
  static sigset_t HoldSignals();
  /// Lets the held stop signals through; one that came meanwhile arrives now.
  static void LetHeldSignalsThrough();
  /// Why the server stops: asked from outside (a signal), or by its own
  /// end (the one station of the process has gone).
  enum class Cause { kEnded, kSignal };
  /// Marks the request and wakes any wait; a signal's cause stays.
  void Request(Cause cause = Cause::kEnded);
  bool Requested() const { return requested_.load(std::memory_order_relaxed); }
  /// The stop was asked for by a signal: a station in a transfer is told.
  bool BySignal() const { return bySignal_.load(std::memory_order_relaxed); }
  /// Readable once a stop has been requested, for poll(2).
  int WakeFd() const { return wakeRead_; }

 private:
  static void OnSignal(int signal);
  std::atomic<bool> requested_{false};
  std::atomic<bool> bySignal_{false};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  bool catching_ = false;
  bool hangUpStops_ = true;
};

}  // namespace korvane
