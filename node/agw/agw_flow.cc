// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_flow.h"

#include <algorithm>

namespace korvane {

uint64_t AgwAirMs(size_t bytes, uint64_t baud) {
  return (static_cast<uint64_t>(bytes) + kAgwFrameOverhead) * 8 * 1000 / std::max<uint64_t>(baud, 1);
}

AgwFlow::AgwFlow(const AgwFlowLimits& limits)
    : limits_(limits), paceMs_(AgwAirMs(limits.paclen, limits.baud)) {}

void AgwFlow::Sent(uint64_t now, size_t bytes) {
  if (outstanding_ == 0) {
    // The TNC had nothing: its burst begins with this frame.
    frames_.clear();
    burstFrom_ = now;
    heldSince_ = now;
    heldPastEnd_ = false;
    if (paced_) paceFrom_ = now;
  }
  ++outstanding_;
  frames_.push_back({now, AgwAirMs(bytes, limits_.baud)});
  if (polling_) {
    ++sentSincePoll_;
  } else {
    // An answer asked for before the frame can have gone would only count it again.
    nextPollAt_ = std::max(answered_ ? lastAnswerAt_ + kAgwPollIntervalMs : 0, AcknowledgementDue());
  }
}

uint64_t AgwFlow::BurstEnd() const {
  // The oldest frame is acknowledged with the burst it goes in: those held
  // behind it, up to the TNC's window.
  const size_t burst = std::min(frames_.size(), static_cast<size_t>(std::max(limits_.maxframe, 1)));
  uint64_t air = 0;
  for (size_t i = 0; i < burst; ++i) air += frames_[i].airMs;
  return burstFrom_ + air * pace_ / kAgwPaceOne;
}

uint64_t AgwFlow::AcknowledgementDue() const { return BurstEnd() + lagMs_; }

bool AgwFlow::Stale(uint64_t now) const {
  return !paced_ && !polling_ && outstanding_ > 0 && now >= nextPollAt_;
}

bool AgwFlow::PollDue(uint64_t now, bool wanted) const { return wanted && Stale(now); }

void AgwFlow::PollSent(uint64_t now) {
  polling_ = true;
  pollSentAt_ = now;
  sentSincePoll_ = 0;
  askedWith_ = outstanding_;
}

void AgwFlow::Answered(uint32_t count, uint64_t now) {
  if (!polling_ || paced_) return;  // a late answer to a request given up on
  polling_ = false;
  const uint32_t counted = count + sentSincePoll_;
  sentSincePoll_ = 0;
  const bool acknowledged = count < askedWith_ && !frames_.empty();
  const uint64_t end = BurstEnd();
  // When the acknowledgement came: after the oldest frame was last seen
  // held, and before now.
  uint64_t acknowledgedAt = heldSince_;
  if (acknowledged) {
    // How much later than the air time alone: seen held past the air time,
    // at least that much; gone at the first look, perhaps less than thought,
    // so a little less from now on.
    const uint64_t most = AgwAirMs(limits_.paclen, limits_.baud) * pace_ / kAgwPaceOne + kAgwPollIntervalMs;
    if (heldPastEnd_) {
      lagMs_ = std::min(heldSince_ > end ? heldSince_ - end : 0, most);
    } else {
      lagMs_ = std::min(lagMs_ - lagMs_ / 8, now > end ? now - end : 0);
      acknowledgedAt = std::max(heldSince_, end + lagMs_);
      // Gone at the first look even the frames beyond the window: two
      // bursts at least where the baud rate gives one, a channel much faster
      // than that (or a TNC that acknowledges at once). A TNC that holds
      // only its window is found empty whenever the look comes late, and
      // waits for it: it is looked at sooner.
      const bool window = limits_.held <= limits_.maxframe;
      if (count == 0 && (window || askedWith_ > static_cast<uint32_t>(limits_.maxframe))) {
        pace_ = std::max<uint32_t>(pace_ / 4, 1);
        lagMs_ /= 4;
      }
    }
    heldPastEnd_ = false;
  } else if (count > 0 && now >= end && !heldPastEnd_) {
    // Held still when its air time was over: back towards the baud rate.
    heldPastEnd_ = true;
    pace_ = std::min<uint32_t>(pace_ + pace_ / 8 + 1, kAgwPaceOne);
  }
  while (frames_.size() > counted) frames_.pop_front();
  // Frames the TNC counts that were never sent here (or not seen sent).
  while (frames_.size() < counted) frames_.push_front({now, AgwAirMs(limits_.paclen, limits_.baud)});
  outstanding_ = counted;
  // The next burst began once the last one was acknowledged, or once its
  // frames were there.
  if (acknowledged && !frames_.empty()) burstFrom_ = std::max(acknowledgedAt, frames_.front().sentAt);
  heldSince_ = now;
  answered_ = true;
  lastAnswerAt_ = now;
  nextPollAt_ = std::max(now + kAgwPollIntervalMs, AcknowledgementDue());
}

bool AgwFlow::AnswerOverdue(uint64_t now) const {
  return polling_ && !paced_ && now >= pollSentAt_ + kAgwAnswerLimitMs;
}

void AgwFlow::PaceByTime(uint64_t now) {
  if (paced_) return;
  paced_ = true;
  polling_ = false;
  paceFrom_ = now;
}

void AgwFlow::Tick(uint64_t now) {
  if (!paced_) return;
  while (outstanding_ > 0 && now >= paceFrom_ + paceMs_) {
    --outstanding_;
    if (!frames_.empty()) frames_.pop_front();
    paceFrom_ += paceMs_;
  }
  if (outstanding_ == 0) paceFrom_ = now;
}

uint64_t AgwFlow::NextDue(bool wanted) const {
  if (paced_) return outstanding_ > 0 ? paceFrom_ + paceMs_ : UINT64_MAX;
  if (polling_) return pollSentAt_ + kAgwAnswerLimitMs;
  return wanted && outstanding_ > 0 ? nextPollAt_ : UINT64_MAX;
}

}  // namespace korvane
