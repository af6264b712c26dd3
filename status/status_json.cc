// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/status_json.h"

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

using nlohmann::json;

// Builds a tree of JSON values from a StatusSnapshot and dumps it as compact text. StatusJson
// makes the root object and takes the rows for slots and areas and the totals from helpers, which
// share no state and only read the snapshot. A value that does not apply comes out as null or its
// key is left out, and the page script branches on both.
json Transfer(const SlotView& slot) {
  const StationStatus& s = slot.status;
  json transfer = {
      {"file", s.file},   {"direction", s.direction}, {"state", s.state},
      {"bytes", s.bytes}, {"size", s.size},           {"rate_bps", static_cast<int64_t>(slot.rateBps)},
  };
  // A bare char would become a number in the JSON, so the letter is made a string of one
  // character; area 0 gives null.
  transfer["area"] = slot.area != 0 ? json(std::string(1, slot.area)) : json(nullptr);
  // Null when the size is zero or less, which also avoids a division by zero. 1000 of 4000 bytes
  // gives 25.0.
  transfer["percent"] = s.size > 0 ? json(static_cast<double>(s.bytes) * 100.0 / static_cast<double>(s.size))
                                   : json(nullptr);
  return transfer;
}

json Station(const SlotView& slot) {
  json station = {{"slot", slot.number}, {"connected", slot.used}};
  // A free slot has just these two keys, so a reader must look at connected before the others.
  if (!slot.used) return station;
  station["callsign"] = slot.callsign;
  station["from"] = slot.origin;
  station["since"] = static_cast<int64_t>(slot.connectedAt);
  station["activity"] = slot.status.activity;
  station["transfer"] = slot.status.InTransfer() ? Transfer(slot) : json(nullptr);
  return station;
}

json Area(const AreaFacts& area) {
  return {{"letter", std::string(1, area.letter)},
          {"description", area.description},
          {"download", area.download},
          {"upload", area.upload},
          {"files", area.files},
          {"bytes", area.bytes},
          {"free_bytes", area.freeBytes}};
}

json Totals(const StatusCounters& counters) {
  json transfers = json::array();
  for (const auto& [key, count] : counters.transfers) {
    transfers.push_back({{"direction", key.first}, {"result", key.second}, {"count", count}});
  }
  json refusals = json::object();
  for (const auto& [reason, count] : counters.refusals) refusals[reason] = count;
  return {{"sessions", counters.sessions},
          {"transfers", transfers},
          {"bytes_down", counters.bytesDown},
          {"bytes_up", counters.bytesUp},
          {"refusals", refusals}};
}

}  // namespace

std::string StatusJson(const StatusSnapshot& snapshot) {
  json root;
  root["server"] = {{"name", snapshot.systemName},
                    {"version", snapshot.version},
                    {"started", static_cast<int64_t>(snapshot.startedAt)},
                    {"now", static_cast<int64_t>(snapshot.now)}};
  root["link"] = {{"kind", snapshot.link.kind},
                  {"address", snapshot.link.address},
                  {"up", snapshot.link.up},
                  {"callsigns", snapshot.link.callsigns}};
  // Made an array from the start: a null here, with no slots, would break the script's map call.
  json stations = json::array();
  for (const SlotView& slot : snapshot.slots) stations.push_back(Station(slot));
  root["stations"] = stations;
  // Kept in the snapshot's order; the page and its script each reverse it.
  root["events"] = snapshot.events;
  json areas = json::array();
  for (const AreaFacts& area : snapshot.areas) areas.push_back(Area(area));
  root["areas"] = areas;
  json hours = json::array();
  for (const HourBytes& hour : snapshot.hours) {
    hours.push_back({{"start", static_cast<int64_t>(hour.start)}, {"down", hour.down}, {"up", hour.up}});
  }
  root["hours"] = hours;
  root["totals"] = Totals(snapshot.counters);
  // A station's bytes need not be UTF-8: replaced, never thrown over.
  return root.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvane
