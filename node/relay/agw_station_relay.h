// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "node/agw/agw_link.h"
#include "node/relay/relay_wire.h"

namespace korvane {

/// The dispatcher's side of the stations an AGW link in hand-over mode hands
/// over: one SOCK_SEQPACKET socket pair per station to the process serving
/// it, carrying what node/relay_wire.h describes. Each packet of that process
/// becomes one data frame; it is read only while the station's window has
/// room, and the process holds as many credits as the window has room, given
/// in one message whenever the room grows, so no packet the process was
/// given room for waits outside the window. Bytes the process does not
/// take stay with the link, whose receive limit then ends the station.
/// Nothing here blocks.
class AgwStationRelay {
 public:
  explicit AgwStationRelay(AgwLink& link);
  /// Closes every station's end: their processes see the stations gone.
  ~AgwStationRelay();
  AgwStationRelay(const AgwStationRelay&) = delete;
  AgwStationRelay& operator=(const AgwStationRelay&) = delete;

  /// A station the link handed over: makes the socket pair (SOCK_SEQPACKET|SOCK_CLOEXEC), keeps
  /// its end (non-blocking) and returns the other for the station's process; -1 when it cannot
  /// (the station is then disconnected).
  int Add(const AgwHandedStation& station);
  /// The station's process is gone without closing its end cleanly (reaped): same as its EOF.
  /// The packets it sent before it went still go.
  void Drop(uint32_t id);
  /// POLLIN on a station's end only while its window has room.
  void AddPollFds(std::vector<pollfd>& fds);
  /// Pumps both ways, sends credits, ends stations: a process's EOF drains
  /// and disconnects its station, a station gone closes its process's end.
  void Service();
  /// Stations still relayed.
  size_t Count() const { return stations_.size(); }

 private:
  struct Station {
    uint32_t id = 0;
    int fd = -1;
    size_t given = kRelayFirstCredits;  // credits the process holds, as far as known
    std::string pending;  // a message the process had no room for yet
    bool deaf = false;    // the process takes nothing more
  };

  void ToProcess(Station& station);
  // False at the process's end of file.
  bool FromProcess(Station& station);
  // Tops the process's credits up to the room in its station's window.
  void SendCredits(Station& station);
  size_t CreditsDue(const Station& station) const;
  void Deafen(Station& station);
  // Hands what the process still sent to the link, then lets the station go.
  void Finish(Station& station);

  AgwLink& link_;
  std::vector<Station> stations_;
};

}  // namespace korvane
