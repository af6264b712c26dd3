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
/// Polls that find nothing count into the idle waiter, so the server's
/// loops sleep in poll(2) on the link's sockets instead of spinning. After a
/// stop request the station counts as gone: the session ends by its normal
/// way and its D still disconnects the station.
class NodeSubstitute : public NodeHost, public PollSource {
 public:
  static constexpr uint16_t kHostUnit = 0;
  /// Status readings between looks at the link while the port has nothing
  /// to give: often enough for no delay, rarely enough for full speed.
  static constexpr int kStatusReadsPerService = 16;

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

  void AddPollFds(std::vector<pollfd>& fds) override;
  void Service() override;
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
  bool HostPort(uint16_t unit);
  void CheckStop();
  void Empty();
  void Busy();

  LinkFactory factory_;
  IdleWaiter* waiter_;
  const StopRequest* stop_;
  std::function<void(const std::string&)> report_;
  std::unique_ptr<StationLink> link_;
  std::unique_ptr<TncPort> port_;
  bool failed_ = false;
  bool stopped_ = false;
  int readsSinceService_ = 0;
};

}  // namespace korvane
