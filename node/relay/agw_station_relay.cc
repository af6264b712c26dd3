// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/relay/agw_station_relay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "node/relay/relay_wire.h"

namespace korvane {
namespace {

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

AgwStationRelay::AgwStationRelay(AgwLink& link) : link_(link) {}

AgwStationRelay::~AgwStationRelay() {
  for (const Station& station : stations_) close(station.fd);
}

int AgwStationRelay::Add(const AgwHandedStation& station) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    link_.DisconnectStation(station.id);
    return -1;
  }
  if (fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
    close(ends[0]);
    close(ends[1]);
    link_.DisconnectStation(station.id);
    return -1;
  }
  Station relayed;
  relayed.id = station.id;
  relayed.fd = ends[0];
  stations_.push_back(std::move(relayed));
  return ends[1];
}

void AgwStationRelay::Drop(uint32_t id) {
  const auto it = std::find_if(stations_.begin(), stations_.end(), [&](const Station& s) { return s.id == id; });
  if (it == stations_.end()) return;
  Finish(*it);
  stations_.erase(it);
}

void AgwStationRelay::Finish(Station& station) {
  // The link queues what the window cannot take yet; nothing is lost.
  uint8_t packet[kRelayMaxMessage];
  // A process that died with bytes unread leaves a reset, reported once,
  // in front of the packets it sent.
  bool reset = false;
  for (;;) {
    const ssize_t n = recv(station.fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ECONNRESET && !reset) {
      reset = true;
      continue;
    }
    if (n <= 0) break;
    link_.WriteTo(station.id, packet, static_cast<size_t>(n));
  }
  link_.DisconnectStation(station.id);
  close(station.fd);
}

void AgwStationRelay::AddPollFds(std::vector<pollfd>& fds) {
  for (const Station& station : stations_) {
    const bool room = link_.WritableTo(station.id);
    short events = room ? POLLIN : 0;
    if (!station.deaf && (!station.pending.empty() || CreditsDue(station) > 0)) events |= POLLOUT;
    // Without a wish, a process that has gone would wake the poll at once
    // (POLLHUP); its end is looked at again once the window has room.
    if (events != 0) fds.push_back({station.fd, events, 0});
  }
}

void AgwStationRelay::Service() {
  for (auto it = stations_.begin(); it != stations_.end();) {
    Station& station = *it;
    // What the station sent before it went still reaches its process.
    ToProcess(station);
    if (!link_.StationPresent(station.id)) {
      link_.DisconnectStation(station.id);  // what its process had no room for goes with it
      close(station.fd);  // the process reads the end of file: the station is gone
      it = stations_.erase(it);
      continue;
    }
    if (!FromProcess(station)) {
      Finish(station);
      it = stations_.erase(it);
      continue;
    }
    ++it;
  }
}

void AgwStationRelay::ToProcess(Station& station) {
  uint8_t message[kRelayMaxMessage];
  message[0] = kRelayData;
  for (;;) {
    if (station.pending.empty()) {
      const size_t n = link_.ReadFrom(station.id, message + 1, sizeof message - 1);
      if (n == 0) return;
      if (station.deaf) continue;  // nobody takes it
      station.pending.assign(reinterpret_cast<const char*>(message), n + 1);
    }
    const ssize_t sent = send(station.fd, station.pending.data(), station.pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      station.pending.clear();
    } else if (errno != EINTR) {
      if (WouldBlock()) return;
      Deafen(station);
    }
  }
}

bool AgwStationRelay::FromProcess(Station& station) {
  uint8_t packet[kRelayMaxMessage];
  while (link_.WritableTo(station.id)) {
    const ssize_t n = recv(station.fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock()) break;
    if (n <= 0) return false;  // the end of file, or a broken socket: the same to the station
    link_.WriteTo(station.id, packet, static_cast<size_t>(n));
    if (station.given > 0) --station.given;
  }
  SendCredits(station);
  return true;
}

size_t AgwStationRelay::CreditsDue(const Station& station) const {
  const size_t room = link_.RoomFor(station.id);
  if (station.deaf || room <= station.given) return 0;
  return std::min(room - station.given, kRelayMostCredits);
}

void AgwStationRelay::SendCredits(Station& station) {
  for (;;) {
    const size_t due = CreditsDue(station);
    if (due == 0) return;
    const uint8_t credits[2] = {kRelayCredit, static_cast<uint8_t>(due)};
    const ssize_t sent = send(station.fd, credits, sizeof credits, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof credits)) {
      station.given += due;
    } else if (sent < 0 && WouldBlock()) {
      return;
    } else if (sent >= 0 || errno != EINTR) {
      Deafen(station);
    }
  }
}

void AgwStationRelay::Deafen(Station& station) {
  // The process has closed its end or cannot be written to: what it still
  // sent is read on to its end of file, nothing more goes to it.
  station.deaf = true;
  station.pending.clear();
  station.given = 0;
}

}  // namespace korvane
