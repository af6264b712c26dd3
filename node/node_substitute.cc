// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/node_substitute.h"

#include <cstdio>
#include <utility>

namespace korvane {

namespace {
constexpr uint16_t kTakeBits = kStatusCanTake | kStatusCanTakeToo;
}

NodeSubstitute::NodeSubstitute(LinkFactory factory, IdleWaiter* waiter, const StopRequest* stop,
                               std::function<void(const std::string&)> report)
    : factory_(std::move(factory)), waiter_(waiter), stop_(stop), report_(std::move(report)) {
  if (!report_) {
    report_ = [](const std::string& reason) { std::fprintf(stderr, "korvane: %s\n", reason.c_str()); };
  }
}

uint16_t NodeSubstitute::Presence(uint16_t) {
  CheckStop();
  if (port_ != nullptr) return kNodePresent;
  if (failed_) return 0;
  std::string error;
  link_ = factory_(error);
  if (link_ == nullptr || !link_->Start(error)) {
    link_.reset();
    failed_ = true;
    report_(error);
    return 0;
  }
  port_ = std::make_unique<TncPort>(*link_);
  return kNodePresent;
}

void NodeSubstitute::SetUp(uint16_t, uint8_t) {}

void NodeSubstitute::CheckStop() {
  if (!stopped_ && stop_ != nullptr && stop_->Requested()) {
    stopped_ = true;
    if (port_ != nullptr) port_->Stop();
  }
}

void NodeSubstitute::Look() {
  readsSinceLook_ = 0;
  if (waiter_ != nullptr) {
    waiter_->Look();
  } else {
    Service();
  }
}

void NodeSubstitute::WaitForRoom() {
  if (waiter_ == nullptr) {
    Service();
    return;
  }
  // Nothing else can happen before the byte is taken: the process sleeps
  // until the link can take more, or one of its own time limits is due.
  waiter_->WaitOnce(kRoomWaitMs);
  // The wait has served the link: a reading still stuck waits again at once
  // rather than looking first (a look per wake-up would double the calls).
  stuckReads_ = 1;
}

uint16_t NodeSubstitute::Status(uint16_t unit) {
  if (!HostPort(unit)) return kTakeBits;
  uint16_t bits = port_->Status();
  if ((bits & kTakeBits) != kTakeBits) {
    // The program polls on until its byte is taken: the first reading
    // serves the link, the readings after it wait on it.
    if (stuckReads_++ == 0) {
      Look();
    } else {
      WaitForRoom();
    }
    bits = port_->Status();
  } else if ((bits & kStatusByteWaiting) == 0 && ++readsSinceLook_ >= kStatusReadsPerLook) {
    // A loop that never waits (a download at full speed) still hears the
    // station and the keyboard, at the cost of one look now and then.
    Look();
    bits = port_->Status();
  }
  return bits;
}

uint16_t NodeSubstitute::Receive(uint16_t unit) {
  if (!HostPort(unit)) return 0;
  stuckReads_ = 0;
  return port_->Receive();
}

void NodeSubstitute::Send(uint16_t unit, uint8_t byte) {
  stuckReads_ = 0;
  if (HostPort(unit)) port_->Send(byte);
}

void NodeSubstitute::CommandMode(uint16_t unit) {
  if (HostPort(unit)) port_->CommandMode();
}

ConnectionInfo NodeSubstitute::QueryConnection(uint16_t unit) {
  ConnectionInfo info;
  if (HostPort(unit)) info = port_->QueryConnection();
  return info;
}

void NodeSubstitute::RequestBye(uint16_t) {}

void NodeSubstitute::AddPollFds(std::vector<pollfd>& fds) {
  if (link_ != nullptr) link_->AddPollFds(fds);
}

void NodeSubstitute::Service() {
  if (port_ == nullptr) return;
  link_->Service();
  port_->Update();
}

void NodeSubstitute::ServiceReady(const pollfd* ready, size_t count) {
  if (port_ == nullptr) return;
  link_->ServiceReady(ready, count);
  port_->Update();
}

int64_t NodeSubstitute::NextDueMs() { return link_ != nullptr ? link_->DueMs() : kNeverDue; }

bool NodeSubstitute::InputWaiting() { return port_ != nullptr && port_->InputWaiting(); }

void NodeSubstitute::BeforeWait() {
  stuckReads_ = 0;
  if (port_ != nullptr) port_->Flush();
}

void NodeSubstitute::Finish(int timeoutMs) {
  if (link_ != nullptr) link_->Finish(timeoutMs);
}

}  // namespace korvane
