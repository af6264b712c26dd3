// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/status_page.h"

#include <algorithm>
#include <cstdio>

namespace korvane {

namespace {

// Renders a StatusSnapshot as one complete HTML page, built by appending strings from top to
// bottom. StatusPageHtml writes the frame and calls a helper for each station row, each area row,
// the chart and the link line. Texts from the snapshot pass through HtmlEscaped once, either in
// Cell or where the page is put together. The ids, classes and column order are shared with the
// page script, which rebuilds the same parts from the JSON, so a change to them has to be made in
// both places.
constexpr int kChartWidth = 480;
// Width and height are units of the SVG viewBox, not screen pixels. The script reads them back
// from that attribute, so it follows a change made here.
constexpr int kChartHeight = 120;

// The text is escaped, the class is not: pass only fixed names from the code as cls.
std::string Cell(std::string_view text, const char* cls = nullptr) {
  std::string cell = cls != nullptr ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
  return cell.append(HtmlEscaped(text)).append("</td>");
}

// Gives one decimal, as 25.0 for 1000 of 4000 bytes, or an empty string when the size is zero or
// less. StationRowHtml takes the empty string as a sign that the progress is unknown.
std::string Percent(const StationStatus& status) {
  if (status.size <= 0) return std::string();
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(status.bytes) * 100.0 / static_cast<double>(status.size));
  return text;
}

// Each form of the row fills the 12 columns of the table head: the number plus a cell spanning 11
// for a free slot, five cells plus one spanning 7 for a station without a transfer, and 12 single
// cells during one.
std::string StationRowHtml(const SlotView& slot) {
  std::string row = "<tr data-slot=\"" + std::to_string(slot.number) + "\">" + Cell(std::to_string(slot.number));
  if (!slot.used) return row + "<td class=\"call\" colspan=\"11\">free</td></tr>";
  const StationStatus& s = slot.status;
  row += Cell(slot.callsign, "call") + Cell(slot.origin, "from") + Cell(UtcText(slot.connectedAt), "since") +
         Cell(s.InTransfer() ? s.state : s.activity, "doing");
  if (!s.InTransfer()) return row + "<td colspan=\"7\"></td></tr>";
  const std::string percent = Percent(s);
  row += Cell(s.file, "file") + Cell(slot.area != 0 ? std::string(1, slot.area) : std::string(), "area") +
         Cell(s.direction, "dir") + Cell(std::to_string(s.bytes), "bytes") +
         Cell(percent, "percent") + Cell(std::to_string(static_cast<int64_t>(slot.rateBps)) + " B/s", "rate");
  // A progress element without a value attribute is shown as indeterminate, so the attribute is
  // left out when the percentage is unknown.
  row += "<td><progress max=\"100\"";
  if (!percent.empty()) row += " value=\"" + percent + "\"";
  return row + "></progress></td></tr>";
}

// The modes come out as D, U, DU or nothing. A negative free size is shown as a question mark.
std::string AreaRowHtml(const AreaFacts& area) {
  std::string modes = std::string(area.download ? "D" : "") + (area.upload ? "U" : "");
  return "<tr>" + Cell(std::string(1, area.letter)) + Cell(area.description) + Cell(modes) +
         Cell(std::to_string(area.files)) + Cell(std::to_string(area.bytes)) +
         Cell(area.freeBytes < 0 ? std::string("?") : std::to_string(area.freeBytes)) + "</tr>";
}

// Bars of bytes down and up per hour, the tallest hour full height.
std::string ChartSvg(const std::vector<HourBytes>& hours) {
  // Starts at 1 so that the heights can be divided by it when there are no hours or all of them
  // are zero.
  int64_t most = 1;
  for (const HourBytes& h : hours) most = std::max({most, h.down, h.up});
  std::string svg = "<svg id=\"chart\" viewBox=\"0 0 " + std::to_string(kChartWidth) + " " +
                    std::to_string(kChartHeight) + "\" role=\"img\" aria-label=\"bytes per hour\">";
  // Whole units for each hour: 24 hours get 480 / 24 = 20 each. The lower bound of 1 keeps an
  // empty list from dividing by zero.
  const int slot = kChartWidth / std::max<int>(static_cast<int>(hours.size()), 1);
  for (size_t i = 0; i < hours.size(); ++i) {
    const int x = static_cast<int>(i) * slot;
    for (int half = 0; half < 2; ++half) {
      const int64_t value = half == 0 ? hours[i].down : hours[i].up;
      // Multiplies before dividing, because value / most alone would be cut to 0 for all but the
      // tallest bars. With 5 bytes and a peak of 10 it gives 5 * 120 / 10 = 60.
      const int height = static_cast<int>(value * kChartHeight / most);
      // The y axis of SVG points down, so a bar starts at the chart height less its own. In a slot
      // of 20 the down bar is at offset 0 and the up bar at 10, each 9 wide, which leaves a gap of
      // 1.
      svg += "<rect class=\"" + std::string(half == 0 ? "down" : "up") + "\" x=\"" +
             std::to_string(x + half * slot / 2) + "\" y=\"" + std::to_string(kChartHeight - height) +
             "\" width=\"" + std::to_string(std::max(slot / 2 - 1, 1)) + "\" height=\"" + std::to_string(height) +
             "\"><title>" + UtcText(hours[i].start) + " " + (half == 0 ? "down " : "up ") + std::to_string(value) +
             "</title></rect>";
    }
  }
  return svg + "</svg>";
}

// Returns plain text; StatusPageHtml escapes the whole line. The script puts the same line
// together from the JSON, so keep the wording equal.
std::string LinkText(const LinkFacts& link) {
  std::string text = link.kind + " " + link.address + (link.up ? ", up" : ", down");
  if (!link.callsigns.empty()) {
    text += ", calls";
    for (const std::string& call : link.callsigns) text += " " + call;
  }
  return text;
}

}  // namespace

// Works in one pass over the input, so the ampersands it adds are not escaped again. A second call
// on the result would do so and turn &amp; into &amp;amp;, so escape each text once.
std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped.push_back(c); break;
    }
  }
  return escaped;
}

// Uses gmtime_r, which fills the local struct, so calls from several threads do not share a
// buffer. The script's iso function drops the fraction of a second to give the same form.
std::string UtcText(std::time_t utc) {
  std::tm parts{};
  gmtime_r(&utc, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string StatusPageHtml(const StatusSnapshot& snapshot) {
  const std::string name = HtmlEscaped(snapshot.systemName);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" + name + " - Korvane</title>"
      "<link rel=\"stylesheet\" href=\"/page.css\"><script src=\"/page.js\" defer></script></head>\n<body>"
      "<header><h1 id=\"name\">" + name + "</h1><p>Korvane <span id=\"version\">" +
      HtmlEscaped(snapshot.version) + "</span>, up since <time id=\"started\">" + UtcText(snapshot.startedAt) +
      "</time></p><p>Link: <span id=\"link\">" + HtmlEscaped(LinkText(snapshot.link)) + "</span></p></header>\n";
  page +=
      "<section><h2>Stations</h2><table id=\"stations\"><thead><tr><th>#</th><th>Callsign</th><th>From</th>"
      "<th>Since</th><th>Doing</th><th>File</th><th>Area</th><th>Dir</th><th>Bytes</th><th>%</th><th>Rate</th>"
      "<th>Progress</th></tr></thead><tbody>";
  for (const SlotView& slot : snapshot.slots) page += StationRowHtml(slot);
  page += "</tbody></table></section>\n<section><h2>Bytes per hour, last 24 hours "
          "<span class=\"key down\">down</span> <span class=\"key up\">up</span></h2>" +
          ChartSvg(snapshot.hours) + "</section>\n";
  page +=
      "<section><h2>Areas</h2><table id=\"areas\"><thead><tr><th>Area</th><th>Description</th><th>D/U</th>"
      "<th>Files</th><th>Bytes</th><th>Free</th></tr></thead><tbody>";
  for (const AreaFacts& area : snapshot.areas) page += AreaRowHtml(area);
  page += "</tbody></table></section>\n<section><h2>Recent events</h2><ol id=\"events\">";
  // Newest first.
  for (auto event = snapshot.events.rbegin(); event != snapshot.events.rend(); ++event) {
    page += "<li>" + HtmlEscaped(*event) + "</li>";
  }
  // The live span starts empty and is filled by the script, so without script it shows nothing.
  page += "</ol></section>\n<footer>As of <time id=\"now\">" + UtcText(snapshot.now) +
          "</time> <span id=\"live\"></span></footer></body></html>\n";
  return page;
}

}  // namespace korvane
