// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For tests: a node that passes every call to the simulated station and notes
// when the calls that shape a session's end happened on the virtual clock.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_station.h"
#include "platform/sim/station_in_front.h"

namespace korvane {

class NodeTimeline : public sim::StationInFront {
 public:
  struct Event {
    uint64_t atMs;
    std::string what;  // "command mode", "bye", or a TNC command line with its CR
  };

  NodeTimeline(sim::SimStation& station, sim::SimClock& clock) : StationInFront(station), clock_(clock) {}

  /// The events from the first one named what on (all of them when none is).
  std::vector<Event> From(const std::string& what) const {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].what == what) return {events.begin() + static_cast<std::ptrdiff_t>(i), events.end()};
    }
    return events;
  }

  std::vector<Event> events;

  void Send(uint16_t unit, uint8_t byte) override {
    const size_t before = station_.Commands().size();
    station_.Send(unit, byte);
    if (station_.Commands().size() != before) Note(station_.Commands().back());
  }
  void CommandMode(uint16_t unit) override {
    Note("command mode");
    station_.CommandMode(unit);
  }
  void RequestBye(uint16_t unit) override {
    Note("bye");
    station_.RequestBye(unit);
  }

 private:
  void Note(const std::string& what) { events.push_back(Event{clock_.Now(), what}); }

  sim::SimClock& clock_;
};

}  // namespace korvane
