// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Hand-over mode: the stations others serve, each through its id, while
// they all share the one connection to the TNC.

namespace korvane {

// Draining, refusing and closing connections stay in connections_ but give null here, so after
// DisconnectStation the id counts as gone at once, even while its frames still drain.
const AgwLink::Connection* AgwLink::Served(uint32_t id) const {
  if (handOverStations_ == 0) return nullptr;
  for (const Connection& c : connections_) {
    if (c.id == id) return c.role == Role::kStation ? &c : nullptr;
  }
  return nullptr;
}

AgwLink::Connection* AgwLink::Served(uint32_t id) {
  return const_cast<Connection*>(std::as_const(*this).Served(id));
}

bool AgwLink::TakeHandOver(AgwHandedStation& station) {
  // A station that left while it waited is skipped and its unread bytes go with it: no taker has
  // its id, so nobody could read or release them later.
  while (!arrivals_.empty()) {
    const AgwHandedStation next = arrivals_.front();
    arrivals_.erase(arrivals_.begin());
    if (!StationPresent(next.id)) {
      leftovers_.erase(next.id);
      continue;
    }
    station = next;
    return true;
  }
  return false;
}

size_t AgwLink::ReadFrom(uint32_t id, uint8_t* data, size_t size) {
  Connection* c = Served(id);
  if (!c) {
    const auto left = leftovers_.find(id);
    if (left == leftovers_.end()) return 0;
    const size_t n = std::min(size, left->second.size());
    std::memcpy(data, left->second.data(), n);
    left->second.erase(0, n);
    if (left->second.empty()) leftovers_.erase(left);
    return n;
  }
  // The taken bytes stay in received and receivedNext moves past them; leftovers are cut from the
  // front instead.
  const size_t n = std::min(size, c->received.size() - c->receivedNext);
  std::memcpy(data, c->received.data() + c->receivedNext, n);
  c->receivedNext += n;
  return n;
}

bool AgwLink::WritableTo(uint32_t id) const {
  const Connection* c = Served(id);
  if (!c) return true;
  // out_ is shared, so bytes the socket has not taken yet make every station unwritable, not just
  // the one that wrote them.
  return out_.empty() && c->queue.empty() && !c->flow.Full();
}

size_t AgwLink::RoomFor(uint32_t id) const {
  const Connection* c = Served(id);
  // An id that is gone has room 0 here although WritableTo says true, so a writer must not wait
  // for room without checking StationPresent.
  if (!c || !out_.empty() || !c->queue.empty()) return 0;
  return c->flow.Room();
}

void AgwLink::WriteTo(uint32_t id, const uint8_t* data, size_t size) {
  Connection* c = Served(id);
  if (!c) return;
  Queue(*c, std::string_view(reinterpret_cast<const char*>(data), size));
  SendQueued(*c, Now());
}

void AgwLink::DisconnectStation(uint32_t id) {
  if (Connection* c = Served(id)) {
    StartDraining(*c);
  } else {
    leftovers_.erase(id);  // its taker is done with it
  }
}

bool AgwLink::StationPresent(uint32_t id) const { return Served(id) != nullptr; }

}  // namespace korvane
