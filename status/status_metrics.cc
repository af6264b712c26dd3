// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/status_metrics.h"

#include <string_view>

#include "platform/posix/transfer_log_line.h"

namespace korvane {

namespace {

// A label value as the format wants it: backslash, quote and line feed escaped.
std::string LabelValue(std::string_view text) {
  std::string value;
  for (const char c : text) {
    // The backslash goes in front and the character itself follows below, so a"b becomes a\"b.
    if (c == '\\' || c == '"') value.push_back('\\');
    if (c == '\n') {
      value += "\\n";
      // Skips the push below, as a raw line feed would end the sample line in the middle of its
      // label.
      continue;
    }
    value.push_back(c);
  }
  return value;
}

// Collects the text in call order and checks nothing. The format wants the lines of one metric in
// a single group, so a caller writes Family once and then that family's samples before it starts
// the next.
class Exposition {
 public:
  void Family(const char* name, const char* type, const char* help) {
    text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  }
  // The labels go in as they are, already escaped and joined with commas, so build them with
  // Label. Without labels the braces are left out.
  void Sample(const char* name, int64_t value, std::string_view labels = {}) {
    text_.append(name);
    if (!labels.empty()) text_.append("{").append(labels).append("}");
    text_.append(" ").append(std::to_string(value)).append("\n");
  }
  // Moves the buffer out, so it can be called only on an object that is being given up, as
  // StatusMetrics does with std::move.
  std::string Text() && { return std::move(text_); }

 private:
  std::string text_;
};

// Escapes the value but not the name, which must be a valid label name already. Label("area", "A")
// gives area="A".
std::string Label(const char* name, std::string_view value) {
  return std::string(name) + "=\"" + LabelValue(value) + "\"";
}

}  // namespace

std::string StatusMetrics(const StatusSnapshot& snapshot) {
  Exposition out;
  out.Family("korvane_up", "gauge", "1 while the server runs.");
  out.Sample("korvane_up", 1);
  out.Family("korvane_start_time_seconds", "gauge", "When the server started, in seconds since the epoch.");
  out.Sample("korvane_start_time_seconds", snapshot.startedAt);
  out.Family("korvane_link_up", "gauge", "1 while the station link listens or is connected to its TNC.");
  out.Sample("korvane_link_up", snapshot.link.up ? 1 : 0);

  int64_t connected = 0;
  for (const SlotView& slot : snapshot.slots) connected += slot.used ? 1 : 0;
  out.Family("korvane_stations_connected", "gauge", "Stations connected now.");
  out.Sample("korvane_stations_connected", connected);
  out.Family("korvane_sessions_total", "counter", "Stations served since the start.");
  out.Sample("korvane_sessions_total", snapshot.counters.sessions);

  out.Family("korvane_transfers_total", "counter", "Transfers ended, by direction and result.");
  // Walks the fixed lists and not the map, so that all 12 pairs of direction and result appear,
  // with 0 for a pair that has not been counted yet. A key in the map outside these lists is not
  // written.
  for (const char* direction : {"down", "up"}) {
    for (const TransferOutcome outcome : {TransferOutcome::kOk, TransferOutcome::kCancelledByStation,
                                          TransferOutcome::kCancelledLocally, TransferOutcome::kTimeout,
                                          TransferOutcome::kRefused, TransferOutcome::kLinkLost}) {
      const std::string result = OutcomeWord(outcome);
      // The snapshot is const, so the lookup uses find; operator[] would have to insert the
      // missing key. The result word must be spelled as in the map's key.
      const auto found = snapshot.counters.transfers.find({direction, result});
      const int64_t count = found != snapshot.counters.transfers.end() ? found->second : 0;
      out.Sample("korvane_transfers_total", count, Label("direction", direction) + "," + Label("result", result));
    }
  }
  out.Family("korvane_transfer_bytes_total", "counter", "Bytes moved by ended transfers, by direction.");
  out.Sample("korvane_transfer_bytes_total", snapshot.counters.bytesDown, Label("direction", "down"));
  out.Sample("korvane_transfer_bytes_total", snapshot.counters.bytesUp, Label("direction", "up"));
  out.Family("korvane_refusals_total", "counter", "Requests refused, by reason.");
  // Here the map decides: a reason shows once it has an entry, even at 0, and an empty map leaves
  // just the family's two heading lines.
  for (const auto& [reason, count] : snapshot.counters.refusals) {
    out.Sample("korvane_refusals_total", count, Label("reason", reason));
  }

  out.Family("korvane_area_free_bytes", "gauge", "Free space on the file system of each area.");
  for (const AreaFacts& area : snapshot.areas) {
    out.Sample("korvane_area_free_bytes", area.freeBytes, Label("area", std::string(1, area.letter)));
  }
  // The areas are walked again for each family, since one loop for all three would mix their
  // samples.
  out.Family("korvane_area_files", "gauge", "Files listed in each area.");
  for (const AreaFacts& area : snapshot.areas) {
    out.Sample("korvane_area_files", area.files, Label("area", std::string(1, area.letter)));
  }
  out.Family("korvane_area_bytes", "gauge", "Bytes of the files listed in each area.");
  for (const AreaFacts& area : snapshot.areas) {
    out.Sample("korvane_area_bytes", area.bytes, Label("area", std::string(1, area.letter)));
  }
  return std::move(out).Text();
}

}  // namespace korvane
