// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_flow.h"

namespace korvane {

void AgwFlow::Sent(uint64_t now) {
  if (paced_ && outstanding_ == 0) paceFrom_ = now;
  ++outstanding_;
  if (polling_) ++sentSincePoll_;
  // An answer asked for right after a frame would only count it again.
  if (!polling_) nextPollAt_ = now + kAgwPollIntervalMs;
}

bool AgwFlow::PollDue(uint64_t now, bool wanted) const {
  return wanted && !paced_ && !polling_ && now >= nextPollAt_;
}

void AgwFlow::PollSent(uint64_t now) {
  polling_ = true;
  pollSentAt_ = now;
  sentSincePoll_ = 0;
}

void AgwFlow::Answered(uint32_t count, uint64_t now) {
  if (!polling_ || paced_) return;  // a late answer to a request given up on
  polling_ = false;
  outstanding_ = count + sentSincePoll_;
  sentSincePoll_ = 0;
  nextPollAt_ = now + kAgwPollIntervalMs;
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
    paceFrom_ += paceMs_;
  }
  if (outstanding_ == 0) paceFrom_ = now;
}

uint64_t AgwFlow::NextDue(bool wanted) const {
  if (paced_) return outstanding_ > 0 ? paceFrom_ + paceMs_ : UINT64_MAX;
  if (polling_) return pollSentAt_ + kAgwAnswerLimitMs;
  return wanted ? nextPollAt_ : UINT64_MAX;
}

}  // namespace korvane
