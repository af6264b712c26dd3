#pragma once
// For tests: a node that passes every call to the simulated station and notes
// when the calls that shape a session's end happened on the virtual clock.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/node_host.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_station.h"

namespace korvane {

class NodeTimeline : public NodeHost {
 public:
  struct Event {
    uint64_t atMs;
    std::string what;  // "command mode", "bye", or a TNC command line with its CR
  };

  NodeTimeline(sim::SimStation& station, sim::SimClock& clock) : station_(station), clock_(clock) {}

  /// The events from the first one named what on (all of them when none is).
  std::vector<Event> From(const std::string& what) const {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].what == what) return {events.begin() + static_cast<std::ptrdiff_t>(i), events.end()};
    }
    return events;
  }

  std::vector<Event> events;

  uint16_t Presence(uint16_t unit) override { return station_.Presence(unit); }
  void SetUp(uint16_t unit, uint8_t parameters) override { station_.SetUp(unit, parameters); }
  uint16_t Status(uint16_t unit) override { return station_.Status(unit); }
  uint16_t Receive(uint16_t unit) override { return station_.Receive(unit); }
  void Send(uint16_t unit, uint8_t byte) override {
    const size_t before = station_.Commands().size();
    station_.Send(unit, byte);
    if (station_.Commands().size() != before) Note(station_.Commands().back());
  }
  void CommandMode(uint16_t unit) override {
    Note("command mode");
    station_.CommandMode(unit);
  }
  ConnectionInfo QueryConnection(uint16_t unit) override { return station_.QueryConnection(unit); }
  void RequestBye(uint16_t unit) override {
    Note("bye");
    station_.RequestBye(unit);
  }

 private:
  void Note(const std::string& what) { events.push_back(Event{clock_.Now(), what}); }

  sim::SimStation& station_;
  sim::SimClock& clock_;
};

}  // namespace korvane
