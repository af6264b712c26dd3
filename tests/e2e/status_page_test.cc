// SPDX-License-Identifier: GPL-2.0-or-later
// `http` in node.cfg: the status page, /status.json and /metrics of the
// real binary, with one station and with a dispatcher of several, looked
// at by a real browser (headless Chromium) and read by a real parser of
// Prometheus's text format, while a station downloads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/e2e_server.h"
#include "tests/e2e/file_bytes.h"
#include "tests/e2e/http_get.h"

namespace korvane::e2e {
namespace {

using namespace std::literals;

constexpr int kReplyMs = 10000;
constexpr int64_t kBigFile = 64 << 20;
// A station's own text that would be markup if it were not escaped.
constexpr char kHostile[] = "<b id=\"evil\">&amp;\"</b>";

nlohmann::json StatusJson(int port) {
  const HttpAnswer answer = HttpGet(port, "/status.json");
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
  return nlohmann::json::parse(answer.body, nullptr, false);
}

/// The slot of the station with this callsign, or null.
nlohmann::json StationRow(const nlohmann::json& status, const std::string& callsign) {
  if (!status.contains("stations")) return nullptr;
  for (const nlohmann::json& station : status["stations"]) {
    if (station.value("callsign", "") == callsign) return station;
  }
  return nullptr;
}

/// The page as a headless Chromium has it once its script has run a while:
/// the DOM, serialized.
std::string BrowserDom(const E2eServer& server, int port) {
  std::vector<std::string> args = {
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--user-data-dir=" + server.root + "/chromium-profile",
      "--virtual-time-budget=2500", "--dump-dom", "http://127.0.0.1:" + std::to_string(port) + "/"};
  if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  ChildSpec launch;
  launch.program = "/usr/bin/chromium";
  launch.args = args;
  const RunResult run = RunToEnd(launch, server.root, 60000);
  EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
  return run.out;
}

/// The text of the element of the row that has this class, in a DOM dump.
int64_t BytesShown(const std::string& dom, const std::string& file) {
  const size_t row = dom.find("<td class=\"file\">" + file + "</td>");
  if (row == std::string::npos) return -1;
  const std::string cell = "<td class=\"bytes\">";
  const size_t at = dom.find(cell, row);
  if (at == std::string::npos) return -1;
  return std::stoll(dom.substr(at + cell.size()));
}

/// What Python's Prometheus client makes of the text: one line per sample,
/// "name{labels} value" as it parsed them, or its complaint.
RunResult ParseMetrics(const E2eServer& server, const std::string& text) {
  const std::string path = server.root + "/metrics.txt";
  WriteFileBytes(path, text);
  const char* script =
      "import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
      "    for s in family.samples:\n"
      "        labels = ','.join(k + '=' + v for k, v in sorted(s.labels.items()))\n"
      "        print(family.type, s.name + '{' + labels + '}', int(s.value))\n";
  ChildSpec launch;
  launch.program = "/usr/bin/python3";
  launch.args = {"-c", script, path};
  return RunToEnd(launch, server.root, 30000);
}

/// A station that downloads at the test's pace: plain YAPP, its data read
/// only as the test asks.
class PacedDownload {
 public:
  PacedDownload(E2eServer& server, const std::string& callsign, const std::string& name)
      : station_(server.LoginWhenFree(callsign, welcome_)) {
    station_.Send("D A " + name + "\r");
    const std::string init = station_.ReadUntil("\x05\x01", kReplyMs);
    started_ = init.ends_with("\x05\x01");
    station_.Send("\x06\x01\x06\x02");
  }
  bool started() const { return started_; }
  /// Takes about this many more bytes off the link.
  void Take(size_t bytes) {
    for (size_t taken = 0; taken < bytes;) {
      const std::string chunk = station_.ReadChunk(65536, kReplyMs);
      if (chunk.empty()) return;
      taken += chunk.size();
    }
  }
  /// Takes the rest and acknowledges the end: true at the prompt after it.
  bool Finish() {
    // The file is all 'x' in whole packets: ETX 01 can only be the end.
    if (!station_.ReadUntil("\x03\x01", 60000).ends_with("\x03\x01")) return false;
    station_.Send("\x06\x03");
    if (!station_.ReadUntil("\x04\x01", kReplyMs).ends_with("\x04\x01")) return false;
    station_.Send("\x06\x04");
    return station_.ReadUntil(PromptFrame(), kReplyMs).find("Transfer OK") != std::string::npos;
  }
  StationSocket& socket() { return station_; }

 private:
  std::string welcome_;
  StationSocket station_;
  bool started_ = false;
};

class StatusPage : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    server_.WriteStandardFiles();
    httpPort_ = FreeLoopbackPort();
    // Only G8ZZZ may upload: anyone else's U is a refusal to count.
    server_.extraNodeLines = {"http = 127.0.0.1:" + std::to_string(httpPort_),
                              "stations = " + std::to_string(GetParam()), "upload-allow = G8ZZZ"};
    server_.awaitRegistration = GetParam() == 1;
    WriteFileBytes(server_.filesDir + "R&D.BIN", std::string(kBigFile, 'x'));
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  // Whatever the clients did, the server ends as it should.
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0) << server_.Stderr(); }

  E2eServer server_;
  int httpPort_ = 0;
};

TEST_P(StatusPage, ShowsADownloadAsItRunsAndCountsItOnceOver) {
  PacedDownload download(server_, "G4ABC", "R&D.BIN");
  ASSERT_TRUE(download.started());
  download.Take(1 << 20);

  // The page without its script, then in the browser: the row, and a count
  // that grows between two looks.
  ASSERT_TRUE(Eventually([&] {
    const nlohmann::json row = StationRow(StatusJson(httpPort_), "G4ABC");
    return row.is_object() && row["transfer"].is_object() && row["transfer"]["file"] == "R&D.BIN";
  }));
  const HttpAnswer page = HttpGet(httpPort_, "/");
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
  EXPECT_NE(page.body.find("<td class=\"call\">G4ABC</td>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("<td class=\"file\">R&amp;D.BIN</td>"), std::string::npos);
  EXPECT_NE(page.headers.find("Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'"),
            std::string::npos);

  const std::string first = BrowserDom(server_, httpPort_);
  const int64_t firstBytes = BytesShown(first, "R&amp;D.BIN");
  ASSERT_GT(firstBytes, 0) << first.substr(0, 3000);
  EXPECT_NE(first.find("<body data-live=\""), std::string::npos) << "the page's script did not run";
  download.Take(8 << 20);
  int64_t secondBytes = -1;
  ASSERT_TRUE(Eventually([&] {
    secondBytes = BytesShown(BrowserDom(server_, httpPort_), "R&amp;D.BIN");
    return secondBytes > firstBytes;
  }, 20000)) << firstBytes << " then " << secondBytes;

  // JSON and metrics during the download.
  nlohmann::json during = StatusJson(httpPort_);
  const nlohmann::json row = StationRow(during, "G4ABC");
  ASSERT_TRUE(row.is_object()) << during.dump();
  EXPECT_EQ(row["transfer"]["file"], "R&D.BIN");
  EXPECT_EQ(row["transfer"]["direction"], "down");
  EXPECT_EQ(row["transfer"]["area"], "A");
  EXPECT_EQ(row["transfer"]["size"], kBigFile);
  EXPECT_GT(row["transfer"]["bytes"].get<int64_t>(), 0);
  EXPECT_EQ(row["from"].get<std::string>().rfind("127.0.0.1:", 0), 0u) << row.dump();
  RunResult parsed = ParseMetrics(server_, HttpGet(httpPort_, "/metrics").body);
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  EXPECT_NE(parsed.out.find("gauge korvane_stations_connected{} 1\n"), std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("gauge korvane_up{} 1\n"), std::string::npos);
  EXPECT_NE(parsed.out.find("gauge korvane_link_up{} 1\n"), std::string::npos);
  EXPECT_NE(parsed.out.find("counter korvane_transfers_total{direction=down,result=OK} 0\n"), std::string::npos);

  // After it: counted once, by direction and result, with its bytes.
  ASSERT_TRUE(download.Finish());
  ASSERT_TRUE(Eventually([&] {
    const nlohmann::json after = StatusJson(httpPort_);
    return after["totals"]["bytes_down"] == kBigFile;
  }));
  const nlohmann::json after = StatusJson(httpPort_);
  EXPECT_TRUE(StationRow(after, "G4ABC")["transfer"].is_null());
  EXPECT_EQ(after["totals"]["sessions"], 1);
  EXPECT_EQ(after["totals"]["transfers"], nlohmann::json::parse(R"([{"count":1,"direction":"down","result":"OK"}])"));
  bool logged = false;
  for (const auto& event : after["events"]) {
    logged = logged || event.get<std::string>().find(" G4ABC D A R&D.BIN size=67108864 moved=67108864") !=
                           std::string::npos;
  }
  EXPECT_TRUE(logged) << after["events"].dump();
  parsed = ParseMetrics(server_, HttpGet(httpPort_, "/metrics").body);
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  for (const char* sample : {"counter korvane_transfers_total{direction=down,result=OK} 1\n",
                             "counter korvane_transfer_bytes_total{direction=down} 67108864\n",
                             "counter korvane_sessions_total{} 1\n",
                             "counter korvane_refusals_total{reason=upload-not-allowed} 0\n",
                             "gauge korvane_area_files{area=A} 3\n"}) {
    EXPECT_NE(parsed.out.find(sample), std::string::npos) << sample << " in\n" << parsed.out;
  }
  EXPECT_NE(parsed.out.find("gauge korvane_start_time_seconds{} "), std::string::npos);
  EXPECT_NE(parsed.out.find("gauge korvane_area_free_bytes{area=A} "), std::string::npos);
}

TEST_P(StatusPage, AStationsOwnTextsAreShownAsTextInTheBrowser) {
  std::string welcome;
  StationSocket station = server_.Login("G4ABC", welcome);
  // Refused, so the log's line holds the name as given; then a line half
  // typed, which is what the station is doing.
  station.Send("D A R&D.\"<B\r");
  const std::string refused = station.ReadUntil(PromptFrame(), kReplyMs);
  ASSERT_NE(refused.find("not found"), std::string::npos) << Escaped(refused);
  station.Send("U U NEW.TXT\r");
  station.ReadUntil(PromptFrame(), kReplyMs);
  station.Send(kHostile);
  ASSERT_TRUE(Eventually([&] {
    return StationRow(StatusJson(httpPort_), "G4ABC").value("activity", "").find(kHostile) != std::string::npos;
  })) << StatusJson(httpPort_).dump();

  const std::string dom = BrowserDom(server_, httpPort_);
  EXPECT_NE(dom.find("<body data-live=\""), std::string::npos) << "the page's script did not run";
  EXPECT_EQ(dom.find("<b id=\"evil\""), std::string::npos) << "the station's text became an element";
  EXPECT_NE(dom.find("&lt;b id=\"evil\"&gt;&amp;amp;\"&lt;/b&gt;"), std::string::npos) << dom.substr(0, 4000);
  // The refused download is a transfer's result; the refused upload a
  // refusal by a rule, in the log and in the counts.
  const nlohmann::json status = StatusJson(httpPort_);
  EXPECT_EQ(status["totals"]["transfers"],
            nlohmann::json::parse(R"([{"count":1,"direction":"down","result":"refused"}])"));
  EXPECT_EQ(status["totals"]["refusals"]["upload-not-allowed"], 1) << status["totals"].dump();
  bool logged = false;
  for (const auto& event : status["events"]) {
    logged = logged || event.get<std::string>().find(" G4ABC refused upload-not-allowed") != std::string::npos;
  }
  EXPECT_TRUE(logged) << status["events"].dump();
  const RunResult parsed = ParseMetrics(server_, HttpGet(httpPort_, "/metrics").body);
  EXPECT_NE(parsed.out.find("counter korvane_refusals_total{reason=upload-not-allowed} 1\n"), std::string::npos)
      << parsed.out;
}

/// What the server sends back to raw request bytes, until it closes.
std::string RawExchange(int port, const std::string& request, bool& closed) {
  StationSocket client;
  if (!client.Connect(port)) return "no connection";
  client.Send(request);
  return client.ReadUntilClosed(kReplyMs, closed);
}

TEST_P(StatusPage, BadRequestsAreAnsweredOrClosedWhileTheStationsAreServed) {
  PacedDownload download(server_, "G4ABC", "R&D.BIN");
  ASSERT_TRUE(download.started());
  download.Take(1 << 20);
  // A client that never finishes its request holds only its own connection.
  StationSocket slow;
  ASSERT_TRUE(slow.Connect(httpPort_));
  ASSERT_TRUE(slow.Send("GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));

  std::string manyHeaders = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 5000; ++i) manyHeaders += "X-Header-" + std::to_string(i) + ": value\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* statusLine;  // empty: closed without an answer
  } rows[] = {
      {"post", "POST /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 405 Method Not Allowed"},
      {"put", "PUT / HTTP/1.0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"unknown path", "GET /etc/passwd HTTP/1.0\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"path up and out", "GET /../korvane.cfg HTTP/1.0\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"malformed", "\x01\x02\x03 nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a method alone", "GET\r\n\r\n", ""},  // closed without a word
      {"overlong line", "GET /" + std::string(64 << 10, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
      {"thousands of headers", manyHeaders + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool closed = false;
    const std::string answer = RawExchange(httpPort_, row.request, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), row.statusLine) << Escaped(answer.substr(0, 200));
    download.Take(256 << 10);
  }
  EXPECT_EQ(HttpGet(httpPort_, "/").statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(download.Finish()) << "the station was not served throughout";
  EXPECT_TRUE(download.socket().Send("V\r"));
  EXPECT_NE(download.socket().ReadUntil(PromptFrame(), kReplyMs).find("Korvane"), std::string::npos);
  EXPECT_FALSE(slow.closed()) << "the slow client's own time is not up yet";
}

class StatusPageStart : public ::testing::TestWithParam<int> {};

// The chart's last day comes back after a restart: the hours are kept in
// the state directory as each transfer ends.
TEST_P(StatusPage, TheBytesOfTheLastDayAreShownAgainAfterARestart) {
  WriteFileBytes(server_.filesDir + "SMALL.BIN", std::string(1024, 'x'));
  {
    PacedDownload download(server_, "G4ABC", "SMALL.BIN");
    ASSERT_TRUE(download.started());
    ASSERT_TRUE(download.Finish());
    download.socket().Send("B\r");
  }
  const auto downToday = [&] {
    int64_t down = 0;
    const nlohmann::json status = StatusJson(httpPort_);
    if (status.contains("hours")) {
      for (const nlohmann::json& hour : status["hours"]) down += hour.value("down", int64_t{0});
    }
    return down;
  };
  for (int look = 0; look < 100 && downToday() < 1024; ++look) ::usleep(50000);
  ASSERT_EQ(downToday(), 1024);
  ASSERT_EQ(server_.Stop(), 0) << server_.Stderr();

  std::string error;
  ASSERT_TRUE(server_.Start(error)) << error;
  EXPECT_EQ(downToday(), 1024) << "the hours kept before the restart";
  EXPECT_EQ(StatusJson(httpPort_)["totals"].value("bytes_down", int64_t{-1}), 0)
      << "the totals count since this start";
}

TEST_P(StatusPageStart, AnHttpAddressThatCannotBeHadEndsTheStartNamingIt) {
  // Something else has the page's port.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  E2eServer server;
  server.WriteStandardFiles();
  server.extraNodeLines = {"http = 127.0.0.1:" + std::to_string(port), "stations = " + std::to_string(GetParam())};
  std::string error;
  EXPECT_FALSE(server.Start(error));
  EXPECT_EQ(server.server.Wait(10000), 1);
  EXPECT_NE(server.Stderr().find("korvane: " + server.programDir + "node.cfg: http: cannot listen on 127.0.0.1:" +
                                 std::to_string(port) +
                                 ": Address already in use\n"),
            std::string::npos)
      << server.Stderr();
  ::close(taken);
}

INSTANTIATE_TEST_SUITE_P(Stations, StatusPageStart, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "OneStation" : "Dispatcher"; });

INSTANTIATE_TEST_SUITE_P(Stations, StatusPage, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "OneStation" : "Dispatcher"; });

}  // namespace
}  // namespace korvane::e2e
