// SPDX-License-Identifier: GPL-2.0-or-later
// The status page of a server on the AGW link: the TNC's address, the
// callsigns registered, and whether the TNC is there, with one station and
// with a dispatcher of several.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/http_get.h"
#include "tests/fake_agw/agw_server.h"

namespace korvane::testing {
namespace {

nlohmann::json Link(int port) {
  const e2e::HttpAnswer answer = e2e::HttpGet(port, "/status.json");
  const nlohmann::json status = nlohmann::json::parse(answer.body, nullptr, false);
  return status.is_object() ? status["link"] : nlohmann::json::object();
}

bool LinkUpMetric(int port, bool up) {
  const std::string wanted = std::string("\nkorvane_link_up ") + (up ? "1" : "0") + "\n";
  return e2e::HttpGet(port, "/metrics").body.find(wanted) != std::string::npos;
}

class AgwStatusPage : public ::testing::TestWithParam<int> {};

TEST_P(AgwStatusPage, ShowsTheTncItsCallsignsAndWhetherItIsThere) {
  AgwServer server;
  const int httpPort = e2e::FreeLoopbackPort();
  std::string error;
  ASSERT_TRUE(server.Start(error, {"http = 127.0.0.1:" + std::to_string(httpPort),
                                   "stations = " + std::to_string(GetParam())}))
      << error;
  ASSERT_TRUE(e2e::Eventually([&] { return Link(httpPort).value("up", false); })) << Link(httpPort).dump();
  const nlohmann::json link = Link(httpPort);
  EXPECT_EQ(link["kind"], "agw");
  EXPECT_EQ(link["address"], server.tnc.Address());
  EXPECT_EQ(link["callsigns"], nlohmann::json::parse(R"(["KORVAN", "KORVAN-4"])"));
  EXPECT_TRUE(LinkUpMetric(httpPort, true));

  // The TNC gone and refusing: the link is down while the server retries.
  server.tnc.Refuse(true);
  server.tnc.DropClient();
  EXPECT_TRUE(e2e::Eventually([&] { return LinkUpMetric(httpPort, false); }));
  EXPECT_FALSE(Link(httpPort).value("up", true));
  server.tnc.Refuse(false);
  EXPECT_TRUE(e2e::Eventually([&] { return LinkUpMetric(httpPort, true); })) << server.files.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Stations, AgwStatusPage, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "OneStation" : "Dispatcher"; });

}  // namespace
}  // namespace korvane::testing
