// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/agw_station_source.h"

#include <algorithm>

namespace korvane {

AgwStationSource::AgwStationSource(const NodeConfig& config, uint32_t applMask, StationGate* gate)
    : applMask_(applMask), link_(config.agw, MonotonicMs, nullptr, nullptr, static_cast<size_t>(config.stations)) {
  link_.SetGate(gate);
}

bool AgwStationSource::Start(std::string& error) {
  // CONOK on from the start: the callsigns are registered as soon as the
  // TNC is there, and again after it was lost.
  link_.SetApplications(applMask_, true);
  return link_.Start(error);
}

void AgwStationSource::AddPollFds(std::vector<pollfd>& fds) {
  link_.AddPollFds(fds);
  relay_.AddPollFds(fds);
}

void AgwStationSource::Service() {
  link_.Service();
  relay_.Service();
  // The relay lets a station go once the link has (its process's end, the
  // TNC's disconnect): the ids still relayed are those still present.
  std::erase_if(relayed_, [this](uint32_t id) { return !link_.StationPresent(id); });
}

bool AgwStationSource::Take(StationHandOver& station) {
  AgwHandedStation handed;
  while (link_.TakeHandOver(handed)) {
    const int fd = relay_.Add(handed);
    if (fd < 0) continue;  // the relay has disconnected it
    relayed_.push_back(handed.id);
    station = StationHandOver{};
    station.fd = fd;
    station.call = handed.call;
    station.relayed = true;
    station.relay.call = handed.call;
    station.relay.origin = handed.origin;
    station.relay.packetLength = link_.PacketLength();
    return true;
  }
  return false;
}

// A station whose process has ended while its last packets wait for the
// window is still being served: the next one waits until they have gone.
void AgwStationSource::SetStationsServed(size_t count) {
  link_.SetStationsServed(std::max(count, relay_.Count()));
}

void AgwStationSource::Finish(int timeoutMs) {
  for (const uint32_t id : relayed_) relay_.Drop(id);
  relayed_.clear();
  link_.Finish(timeoutMs);
}

}  // namespace korvane
