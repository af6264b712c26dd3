// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "node/relay/relay_link.h"
#include "node/tcp/address_rules.h"
#include "node/station_link.h"
#include "node/stdio/stdio_link.h"

namespace korvane {

/// An admitted station for a process of its own: the descriptor it is served
/// on and how that process's link is set up. The descriptor is the
/// dispatcher's to close once the process has its copy.
struct StationHandOver {
  int fd = -1;
  StationCall call;
  /// The station is relayed (relay) rather than on a connection of its
  /// own (link); the descriptors in either are set by the process.
  bool relayed = false;
  StdioLinkOptions link;
  RelayLinkOptions relay;
};

/// Where a station dispatcher's stations come from: the link it keeps for
/// all of them (a TCP listener, the one connection to an AGW TNC), which
/// hands each admitted station over. Nothing here blocks but Start and Finish.
class StationSource {
 public:
  virtual ~StationSource() = default;

  /// False with the reason when the link cannot start.
  virtual bool Start(std::string& error) = 0;
  virtual void AddPollFds(std::vector<pollfd>& fds) = 0;
  /// When Service must run at the latest; kNeverDue when only a descriptor
  /// brings work.
  virtual int64_t DueMs() const = 0;
  virtual void Service() = 0;
  /// kOpen while stations may come, kClosed once the dispatcher stops.
  virtual void SetAdmission(Admission admission) = 0;
  /// Which addresses may connect from now on, for a link that has addresses.
  virtual void SetAddressRules(const AddressRules& rules) { (void)rules; }
  /// The next station admitted, once per station.
  virtual bool Take(StationHandOver& station) = 0;
  /// How many stations have a process now.
  virtual void SetStationsServed(size_t count) = 0;
  /// What the link waits for while it can bring no station (see
  /// StationLink::WaitingFor); empty while it can.
  virtual std::string WaitingFor() const { return std::string(); }
  /// Something of a station whose process has ended is still moving.
  virtual bool Busy() const { return false; }
  /// True while stations can come: listening, or connected to the TNC.
  virtual bool LinkUp() const { return true; }
  /// Gives what is still going to stations up to timeoutMs, then closes.
  virtual void Finish(int timeoutMs) = 0;
};

}  // namespace korvane
