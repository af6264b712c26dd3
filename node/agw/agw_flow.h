// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

namespace korvane {

/// The shortest wait between two 'Y' requests of one connection, and the
/// wait between them while nothing tells when the TNC's frames go.
constexpr uint64_t kAgwPollIntervalMs = 200;
/// A 'Y' left unanswered this long means the TNC does not answer it.
constexpr uint64_t kAgwAnswerLimitMs = 10000;
/// AX.25 framing around the data of one I-frame: flags, addresses, control,
/// PID and checksum, in bytes.
constexpr uint64_t kAgwFrameOverhead = 20;

/// What a connection's window is made of.
struct AgwFlowLimits {
  /// The TNC's window: frames it sends in one go before an acknowledgement.
  int maxframe = 4;
  /// Frames the TNC may hold not yet acknowledged: its window and those
  /// queued behind it.
  int held = 8;
  /// The channel's bit rate, for the time a frame takes on the air.
  uint64_t baud = 1200;
  /// Bytes of a full frame: what a TNC that does not answer is paced by.
  size_t paclen = 128;
};

/// The air time of frames as measured against the baud rate's, in 1/256:
/// 256 is the baud rate's own.
constexpr uint32_t kAgwPaceOne = 256;

/// Milliseconds a frame of bytes takes on the air at baud.
uint64_t AgwAirMs(size_t bytes, uint64_t baud);

/// The send window of one connection: how many data frames the TNC holds
/// (queued or sent, not yet acknowledged). Known from 'Y' answers, asked for
/// when the oldest frame held can have been sent and acknowledged, and
/// before frames go on a count that may be out of date; with a TNC that does
/// not answer, estimated from the time each frame takes on the air. Pure
/// bookkeeping on given times, so it runs on any clock.
class AgwFlow {
 public:
  explicit AgwFlow(const AgwFlowLimits& limits);

  /// No more frames may go until some are acknowledged.
  bool Full() const { return outstanding_ >= static_cast<uint32_t>(limits_.held); }
  /// Frames that may go before the window is full.
  uint32_t Room() const { return Full() ? 0 : static_cast<uint32_t>(limits_.held) - outstanding_; }
  /// Every frame sent has been acknowledged.
  bool Drained() const { return outstanding_ == 0; }
  uint32_t Outstanding() const { return outstanding_; }
  bool Paced() const { return paced_; }
  bool Polling() const { return polling_; }

  /// A data frame of bytes went to the TNC.
  void Sent(uint64_t now, size_t bytes);
  /// The count may be out of date: the TNC can have got frames off its
  /// hands since it was last asked. Frames wait for a fresh count then, so
  /// that a burst is never cut short by frames long gone.
  bool Stale(uint64_t now) const;
  /// Whether a 'Y' request should go now; wanted while frames wait for the
  /// window or the connection waits to drain.
  bool PollDue(uint64_t now, bool wanted) const;
  void PollSent(uint64_t now);
  /// The TNC's answer: count frames outstanding when it read the request.
  void Answered(uint32_t count, uint64_t now);
  /// A request has waited kAgwAnswerLimitMs without an answer.
  bool AnswerOverdue(uint64_t now) const;
  /// From now on the window empties by time: one full frame's air time each.
  void PaceByTime(uint64_t now);
  /// Lets time act on a paced window.
  void Tick(uint64_t now);
  /// The next time at which something changes without an answer coming in
  /// (a request due, an overdue answer, a paced frame done); UINT64_MAX for never.
  uint64_t NextDue(bool wanted) const;
  /// When the oldest frame held can have been sent and acknowledged, by the
  /// air time of its burst and the delay measured beyond it.
  uint64_t AcknowledgementDue() const;
  /// How much later than their air time alone acknowledgements have come
  /// (the TNC keying up, the station's turn), as last measured.
  uint64_t LagMs() const { return lagMs_; }
  /// How fast the channel has turned out against its baud rate: the air
  /// times taken are this many 256ths of the baud rate's.
  uint32_t Pace() const { return pace_; }

 private:
  struct Frame {
    uint64_t sentAt;
    uint64_t airMs;
  };
  uint64_t BurstEnd() const;
  void Reschedule(uint64_t now);

  AgwFlowLimits limits_;
  uint64_t paceMs_;
  uint32_t outstanding_ = 0;
  // The frames counted, oldest first: the TNC lets them go in order.
  std::deque<Frame> frames_;
  // The earliest the TNC can have begun the burst of the oldest frame held,
  // and the last time that frame was known to be held.
  uint64_t burstFrom_ = 0;
  uint64_t heldSince_ = 0;
  bool heldPastEnd_ = false;  // seen held once its burst's air time was over
  uint64_t lagMs_ = 0;
  uint32_t pace_ = kAgwPaceOne;
  // Frames sent after the request in flight; its answer does not count them.
  uint32_t sentSincePoll_ = 0;
  uint32_t askedWith_ = 0;  // frames counted when the request went
  bool polling_ = false;
  uint64_t pollSentAt_ = 0;
  uint64_t nextPollAt_ = 0;
  bool answered_ = false;
  uint64_t lastAnswerAt_ = 0;
  bool paced_ = false;
  uint64_t paceFrom_ = 0;
};

}  // namespace korvane
