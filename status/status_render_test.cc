// SPDX-License-Identifier: GPL-2.0-or-later
// The page, the JSON and the metrics from one snapshot; a station's texts
// come out as text in each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "status/status_board.h"
#include "status/status_json.h"
#include "status/status_metrics.h"
#include "status/status_page.h"
#include "status/status_routes.h"

namespace korvane {
namespace {

// Checks the renderers against expected pieces of their output. HostileSnapshot supplies the data
// for the page, JSON and metrics tests, with markup characters placed where a station or the
// configuration could bring them in, and a constant holds the text that would act as markup if it
// were not escaped. The routes test stands apart: it runs a table of requests against a fresh
// StatusBoard. The expected strings and numbers follow from the snapshot's values, so a change
// there means working them out again.
constexpr char kHostile[] = "<img src=x onerror=alert(1)>&\"'";

// The three slots take the three paths of the station row: in a transfer, connected without one,
// and free.
StatusSnapshot HostileSnapshot() {
  StatusSnapshot snapshot;
  snapshot.systemName = "Test <BBS>";
  snapshot.version = "1.0";
  snapshot.startedAt = 1798113600;
  snapshot.now = 1798113700;
  snapshot.link = LinkFacts{"agw", "127.0.0.1:8000", true, {"G4ABC-1"}};
  SlotView busy;
  busy.number = 1;
  busy.used = true;
  busy.callsign = "G4ABC";
  busy.origin = "127.0.0.1:41234";
  busy.connectedAt = 1798113650;
  // 1000 of 4000 bytes makes 25 percent, a value without rounding in the page or the JSON. The
  // page shows SendData and not the activity, since a transfer is running.
  busy.status = StationStatus{"transfer", "R&D.BIN", "down", "SendData", 1000, 4000};
  busy.rateBps = 250;
  busy.area = 'A';
  SlotView typing;
  typing.number = 2;
  typing.used = true;
  typing.callsign = "G8XYZ";
  // Only the activity is set, so this station has no transfer and its text reaches the doing cell.
  typing.status.activity = std::string("Files>") + kHostile;
  SlotView free;
  free.number = 3;
  snapshot.slots = {busy, typing, free};
  // The oldest comes first, the order that the page reverses and the JSON keeps.
  snapshot.events = {"first", std::string("G8XYZ D A ") + kHostile + " result=refused: not found"};
  snapshot.areas = {AreaFacts{'A', "Files & <more>", true, false, 3, 4096, 1 << 20}};
  // The peaks of 10 and 5 make the second bar half as high as the first.
  snapshot.hours = {HourBytes{1798110000, 10, 0}, HourBytes{1798113600, 0, 5}};
  snapshot.counters.sessions = 4;
  // The one pair counted; the other pairs must still show up in the metrics with 0.
  snapshot.counters.transfers[{"down", "OK"}] = 2;
  snapshot.counters.bytesDown = 8192;
  snapshot.counters.refusals = {{"denied", 0}, {"upload-not-allowed", 1}};
  return snapshot;
}

TEST(StatusPage, EveryTextIsEscapedAndNoStationMakesMarkup) {
  const std::string page = StatusPageHtml(HostileSnapshot());
  EXPECT_EQ(page.find("<img"), std::string::npos) << page;
  // The missing tag alone would also be true if the text had been dropped, so this looks for its
  // escaped form.
  EXPECT_NE(page.find("Files&gt;&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;"), std::string::npos) << page;
  EXPECT_NE(page.find("<td class=\"file\">R&amp;D.BIN</td>"), std::string::npos);
  EXPECT_NE(page.find("<h1 id=\"name\">Test &lt;BBS&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<td>Files &amp; &lt;more&gt;</td>"), std::string::npos);
}

TEST(StatusPage, TheSnapshotShowsEachSlotTheLinkTheAreasAndTheChart) {
  const std::string page = StatusPageHtml(HostileSnapshot());
  // The whole row in one string, so the order of the cells is checked along with their contents.
  EXPECT_NE(page.find("<tr data-slot=\"1\"><td>1</td><td class=\"call\">G4ABC</td><td class=\"from\">127.0.0.1:41234"
                      "</td><td class=\"since\">2026-12-24T12:00:50Z</td><td class=\"doing\">SendData</td>"
                      "<td class=\"file\">R&amp;D.BIN</td><td class=\"area\">A</td><td class=\"dir\">down</td><td class=\"bytes\">1000</td>"
                      "<td class=\"percent\">25.0</td><td class=\"rate\">250 B/s</td>"
                      "<td><progress max=\"100\" value=\"25.0\"></progress></td></tr>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<tr data-slot=\"3\"><td>3</td><td class=\"call\" colspan=\"11\">free</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<span id=\"link\">agw 127.0.0.1:8000, up, calls G4ABC-1</span>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>A</td><td>Files &amp; &lt;more&gt;</td><td>D</td><td>3</td><td>4096</td>"
                      "<td>1048576</td></tr>"),
            std::string::npos);
  // The tallest hour is full height, the other in proportion.
  EXPECT_NE(page.find("<rect class=\"down\" x=\"0\" y=\"0\" width=\"119\" height=\"120\">"), std::string::npos);
  // Two hours give slots of 480 / 2 = 240. The second hour's up bar is at 240 + 120 = 360, is 240
  // / 2 - 1 = 119 wide and 5 * 120 / 10 = 60 high, and so starts at y = 120 - 60 = 60.
  EXPECT_NE(page.find("<rect class=\"up\" x=\"360\" y=\"60\" width=\"119\" height=\"60\">"), std::string::npos);
  // Newest event first.
  EXPECT_LT(page.find("G8XYZ D A"), page.find("<li>first</li>"));
  EXPECT_NE(page.find("<script src=\"/page.js\" defer></script>"), std::string::npos);
  // Matches only a script tag without attributes, so the one with src above does not trip it.
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script: the policy would refuse it";
  EXPECT_EQ(page.find("style="), std::string::npos) << "no inline style: the policy would refuse it";
}

TEST(StatusJson, TextsComeBackAsTheyWereAndNumbersAsNumbers) {
  // Parsing throws on malformed text, so this line also checks that the output is valid JSON.
  const nlohmann::json json = nlohmann::json::parse(StatusJson(HostileSnapshot()));
  EXPECT_EQ(json["server"]["name"], "Test <BBS>");
  EXPECT_EQ(json["server"]["started"], 1798113600);
  EXPECT_EQ(json["link"]["callsigns"][0], "G4ABC-1");
  // An ASSERT, because the indexing below is on a const value, where operator[] does not check the
  // range; a short array has to end the test here.
  ASSERT_EQ(json["stations"].size(), 3u);
  const nlohmann::json& busy = json["stations"][0];
  EXPECT_EQ(busy["callsign"], "G4ABC");
  EXPECT_EQ(busy["since"], 1798113650);
  EXPECT_EQ(busy["transfer"]["file"], "R&D.BIN");
  EXPECT_EQ(busy["transfer"]["bytes"], 1000);
  EXPECT_EQ(busy["transfer"]["size"], 4000);
  EXPECT_DOUBLE_EQ(busy["transfer"]["percent"].get<double>(), 25.0);
  EXPECT_EQ(busy["transfer"]["rate_bps"], 250);
  EXPECT_EQ(busy["transfer"]["area"], "A");
  EXPECT_EQ(json["stations"][1]["activity"], std::string("Files>") + kHostile);
  // The key is there with null as its value, unlike in a free slot, where it is missing.
  EXPECT_TRUE(json["stations"][1]["transfer"].is_null());
  EXPECT_EQ(json["stations"][2]["connected"], false);
  EXPECT_EQ(json["events"][1], std::string("G8XYZ D A ") + kHostile + " result=refused: not found");
  EXPECT_EQ(json["areas"][0]["free_bytes"], 1 << 20);
  EXPECT_EQ(json["hours"][1]["up"], 5);
  EXPECT_EQ(json["totals"]["sessions"], 4);
  EXPECT_EQ(json["totals"]["refusals"]["upload-not-allowed"], 1);
}

TEST(StatusJson, BytesThatAreNotUtf8AreReplacedNotThrownOver) {
  StatusSnapshot snapshot = HostileSnapshot();
  // 0xE9 opens a sequence of three bytes that 0xFF cannot continue, and 0xFF is not valid anywhere
  // in UTF-8. Each of the two becomes its own U+FFFD, the bytes EF BF BD.
  snapshot.slots[1].status.activity = "caf\xe9\xff";
  const nlohmann::json json = nlohmann::json::parse(StatusJson(snapshot));
  EXPECT_EQ(json["stations"][1]["activity"], "caf\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(StatusMetrics, EachFamilyHasItsTypeAndTheSamplesTheirLabels) {
  const std::string text = StatusMetrics(HostileSnapshot());
  // Each string ends in a line feed, so a value of 2 does not match 20. Where a TYPE line and a
  // sample stand together, the sample must follow its heading directly.
  for (const char* line : {
           "# TYPE korvane_up gauge\nkorvane_up 1\n",
           "# TYPE korvane_start_time_seconds gauge\nkorvane_start_time_seconds 1798113600\n",
           "# TYPE korvane_link_up gauge\nkorvane_link_up 1\n",
           "# TYPE korvane_stations_connected gauge\nkorvane_stations_connected 2\n",
           "# TYPE korvane_sessions_total counter\nkorvane_sessions_total 4\n",
           "korvane_transfers_total{direction=\"down\",result=\"OK\"} 2\n",
           "korvane_transfers_total{direction=\"up\",result=\"link-lost\"} 0\n",
           "korvane_transfer_bytes_total{direction=\"down\"} 8192\n",
           "korvane_refusals_total{reason=\"upload-not-allowed\"} 1\n",
           "korvane_refusals_total{reason=\"denied\"} 0\n",
           "korvane_area_free_bytes{area=\"A\"} 1048576\n",
           "korvane_area_files{area=\"A\"} 3\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
}

// The rows fix three rules: a path must match exactly, so a trailing slash gives 404; a method is
// compared with its case, so get is refused; and the method is judged before the path, so DELETE
// on an unknown path gives 405 and not 404.
TEST(StatusRoutes, MethodsAndPaths) {
  StatusBoard board(1, "Test", "1.0");
  const struct {
    const char* method;
    const char* path;
    unsigned status;
    const char* contentType;
  } rows[] = {
      {"GET", "/", 200, "text/html; charset=utf-8"},
      {"HEAD", "/", 200, "text/html; charset=utf-8"},
      {"GET", "/status.json", 200, "application/json"},
      {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
      {"GET", "/page.css", 200, "text/css; charset=utf-8"},
      {"GET", "/page.js", 200, "text/javascript; charset=utf-8"},
      {"GET", "/status.json/", 404, "text/plain; charset=utf-8"},
      {"GET", "/../etc/passwd", 404, "text/plain; charset=utf-8"},
      {"POST", "/", 405, "text/plain; charset=utf-8"},
      {"PUT", "/status.json", 405, "text/plain; charset=utf-8"},
      {"DELETE", "/nowhere", 405, "text/plain; charset=utf-8"},
      {"get", "/", 405, "text/plain; charset=utf-8"},
  };
  for (const auto& row : rows) {
    // Adds the method and path to a failure message, which would otherwise not tell which row of
    // the table failed.
    SCOPED_TRACE(std::string(row.method) + " " + row.path);
    const HttpAnswer answer = AnswerRequest(board, row.method, row.path);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.contentType, row.contentType);
    // The allowed methods are named with a 405; for the other answers the field must be empty.
    EXPECT_EQ(answer.allow, row.status == 405 ? "GET, HEAD" : "");
  }
}

}  // namespace
}  // namespace korvane
