// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "node/station_link.h"
#include "node/tnc_port.h"
#include "platform/node_host.h"
#include "platform/posix/idle_waiter.h"
#include "platform/posix/poll_source.h"
#include "platform/posix/stop_request.h"

namespace korvane {

/// Builds the link at the presence check; null with the reason when it cannot.
using LinkFactory = std::function<std::unique_ptr<StationLink>(std::string& error)>;

/// The node software's stand-in inside the process: answers the host
/// interface calls for one host port, unit 0, carried by a StationLink. Any
/// other unit takes every byte and never reports a station, so a server
/// without its configuration idles harmlessly.
///
/// A reading of the status or a byte moved costs no system call, and the
/// port's buffers let a caller move most bytes without a call at all: the link
/// is served when the process waits, once every kStatusReadsPerLook empty
/// readings, and while the port cannot take, when the process sleeps until
/// the link can take more. After a stop request the station counts as gone:
/// the session ends by its normal way and its D still disconnects the station.
class NodeSubstitute : public NodeHost, public PollSource {
 public:
  static constexpr uint16_t kHostUnit = 0;
  /// Status readings with nothing to give between looks at the link: about
  /// 16 packets of a download, rarely enough to cost nothing.
  static constexpr int kStatusReadsPerLook = 4096;
  /// The longest one sleep while the port cannot take: a link that knows
  /// its time limits wakes the process by them anyway.
  static constexpr int64_t kRoomWaitMs = 1000;

  /// waiter and stop may be null. report gets the reason the presence check
  /// failed (standard error when not given).
  NodeSubstitute(LinkFactory factory, IdleWaiter* waiter, const StopRequest* stop,
                 std::function<void(const std::string&)> report = nullptr);

  uint16_t Presence(uint16_t unit) override;
  void SetUp(uint16_t unit, uint8_t parameters) override;
  uint16_t Status(uint16_t unit) override;
  uint16_t Receive(uint16_t unit) override;
  void Send(uint16_t unit, uint8_t byte) override;
  void CommandMode(uint16_t unit) override;
  ConnectionInfo QueryConnection(uint16_t unit) override;
  void RequestBye(uint16_t unit) override;
  PortBuffers* Buffers(uint16_t unit) override { return HostPort(unit) ? &port_->Buffers() : nullptr; }

  void AddPollFds(std::vector<pollfd>& fds) override;
  void Service() override;
  void ServiceReady(const pollfd* ready, size_t count) override;
  int64_t NextDueMs() override;
  bool InputWaiting() override;
  void BeforeWait() override;

  /// From a station's first report to the server until the server's D.
  bool SessionActive() const { return port_ != nullptr && port_->SessionActive(); }
  /// A stop request has been taken: from the next call on, the station is gone.
  bool StopTaken() const { return stopped_; }
  /// The end of the program: gives what is still being sent up to timeoutMs.
  void Finish(int timeoutMs);

  /// The port and its link once the presence check has started them (tests).
  TncPort* Port() { return port_.get(); }
  StationLink* Link() { return link_.get(); }

 private:
  /// Every call takes a stop request, whatever its unit, so that a server
  /// without a configured port stops too.
  bool HostPort(uint16_t unit) {
    if (stop_ != nullptr && !stopped_ && stop_->Requested()) CheckStop();
    return unit == kHostUnit && port_ != nullptr;
  }
  void CheckStop();
  void Look();
  void WaitForRoom();

  LinkFactory factory_;
  IdleWaiter* waiter_;
  const StopRequest* stop_;
  std::function<void(const std::string&)> report_;
  std::unique_ptr<StationLink> link_;
  std::unique_ptr<TncPort> port_;
  bool failed_ = false;
  bool stopped_ = false;
  int readsSinceLook_ = 0;
  int stuckReads_ = 0;
};

}  // namespace korvane
