// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace korvane {

/// How long to wait between 'Y' requests while the window is full or a
/// connection drains.
constexpr uint64_t kAgwPollIntervalMs = 200;
/// A 'Y' left unanswered this long means the TNC does not answer it.
constexpr uint64_t kAgwAnswerLimitMs = 10000;

/// The send window of one connection: how many data frames the TNC holds
/// (queued or sent, not yet acknowledged). Known from 'Y' answers, or, with a
/// TNC that does not answer them, estimated from the time each frame takes on
/// the air. Pure bookkeeping on given times, so it runs on any clock.
class AgwFlow {
 public:
  /// maxframe: frames outstanding at most; paceMs: the air time of one frame.
  AgwFlow(int maxframe, uint64_t paceMs) : maxframe_(maxframe), paceMs_(paceMs) {}

  /// No more frames may go until some are acknowledged.
  bool Full() const { return outstanding_ >= static_cast<uint32_t>(maxframe_); }
  /// Every frame sent has been acknowledged.
  bool Drained() const { return outstanding_ == 0; }
  uint32_t Outstanding() const { return outstanding_; }
  bool Paced() const { return paced_; }

  /// A data frame went to the TNC.
  void Sent(uint64_t now);
  /// Whether a 'Y' request should go now; wanted when the window is full or
  /// the connection waits to drain.
  bool PollDue(uint64_t now, bool wanted) const;
  void PollSent(uint64_t now);
  /// The TNC's answer: count frames outstanding when it read the request.
  void Answered(uint32_t count, uint64_t now);
  /// A request has waited kAgwAnswerLimitMs without an answer.
  bool AnswerOverdue(uint64_t now) const;
  /// From now on the window empties by time: one frame per paceMs.
  void PaceByTime(uint64_t now);
  /// Lets time act on a paced window.
  void Tick(uint64_t now);
  /// The next time at which something changes without an answer coming in
  /// (a request due, an overdue answer, a paced frame done); UINT64_MAX for never.
  uint64_t NextDue(bool wanted) const;

 private:
  int maxframe_;
  uint64_t paceMs_;
  uint32_t outstanding_ = 0;
  // Frames sent after the request in flight; its answer does not count them.
  uint32_t sentSincePoll_ = 0;
  bool polling_ = false;
  uint64_t pollSentAt_ = 0;
  uint64_t nextPollAt_ = 0;
  bool paced_ = false;
  uint64_t paceFrom_ = 0;
};

}  // namespace korvane
