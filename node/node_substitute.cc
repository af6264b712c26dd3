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

bool NodeSubstitute::HostPort(uint16_t unit) {
  // Every call takes a stop request, whatever its unit, so that a server
  // without a configured port stops too.
  CheckStop();
  return unit == kHostUnit && port_ != nullptr;
}

void NodeSubstitute::CheckStop() {
  if (!stopped_ && stop_ != nullptr && stop_->Requested()) {
    stopped_ = true;
    if (port_ != nullptr) port_->Stop();
  }
}

void NodeSubstitute::Empty() {
  if (waiter_ != nullptr) waiter_->EmptyPoll();
}

void NodeSubstitute::Busy() {
  if (waiter_ != nullptr) waiter_->Activity();
}

uint16_t NodeSubstitute::Status(uint16_t unit) {
  if (!HostPort(unit)) {
    Empty();
    return kTakeBits;
  }
  uint16_t bits = port_->Status();
  // A port that cannot take waits on the link whatever the station has sent:
  // the program polls on until its byte is taken, and only serving the link
  // (and the wait in between) lets the congestion clear.
  const bool stuck = (bits & kTakeBits) != kTakeBits;
  if (((bits & kStatusByteWaiting) == 0 || stuck) && ++readsSinceService_ >= kStatusReadsPerService) {
    Service();
    bits = port_->Status();
  }
  if ((bits & kStatusByteWaiting) != 0 && (bits & kTakeBits) == kTakeBits) {
    Busy();
  } else {
    Empty();
  }
  return bits;
}

uint16_t NodeSubstitute::Receive(uint16_t unit) {
  if (!HostPort(unit)) return 0;
  Busy();
  return port_->Receive();
}

void NodeSubstitute::Send(uint16_t unit, uint8_t byte) {
  Busy();
  if (HostPort(unit)) port_->Send(byte);
}

void NodeSubstitute::CommandMode(uint16_t unit) {
  if (HostPort(unit)) port_->CommandMode();
}

ConnectionInfo NodeSubstitute::QueryConnection(uint16_t unit) {
  // The wait comes first, so the answer is as fresh as it can be: a stop
  // that arrives during the wait already counts.
  Empty();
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
  readsSinceService_ = 0;
  link_->Service();
  port_->Update();
}

bool NodeSubstitute::InputWaiting() { return port_ != nullptr && port_->InputWaiting(); }

void NodeSubstitute::BeforeWait() {
  if (port_ != nullptr) port_->Flush();
}

void NodeSubstitute::Finish(int timeoutMs) {
  if (link_ != nullptr) link_->Finish(timeoutMs);
}

}  // namespace korvane
