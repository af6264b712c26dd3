// SPDX-License-Identifier: GPL-2.0-or-later
// node.cfg's callsign rules on the AGW link: a station kept out gets its one
// line on the air and the TNC's disconnect, and no session.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/fake_agw/agw_server.h"

namespace korvane::testing {
namespace {

// Each case starts a server with M0BAD denied, lets M0BAD-3 connect through the fake TNC, checks
// the frames and the log line that causes, and then logs in an allowed station to show that the
// server still serves.
constexpr int kWaitMs = 20000;
constexpr char kDeniedText[] = "\r*** This callsign may not use this server\r";

class AgwCallsignRules : public ::testing::TestWithParam<int> {};

TEST_P(AgwCallsignRules, ADeniedStationGetsItsLineAndADisconnectTheOthersAreServed) {
  AgwServer server;
  std::vector<std::string> extra{"deny = M0BAD"};
  // With 1 the setting is left out, so the server runs on its default; 2 is written to the
  // configuration.
  if (GetParam() > 1) extra.push_back("stations = " + std::to_string(GetParam()));
  std::string error;
  ASSERT_TRUE(server.Start(error, extra)) << error;
  server.tnc.Connect("M0BAD-3", AgwServer::kCall);
  ASSERT_TRUE(server.tnc.WaitFor(
      [](const std::vector<AgwFrame>& f) { return !FramesTo(f, 'd', "M0BAD-3").empty(); },
      std::chrono::milliseconds(kWaitMs)))
      << "no disconnect";
  // The line may be split over several 'D' frames, so their data is joined before it is compared.
  std::string sent;
  for (const AgwFrame& frame : FramesTo(server.tnc.Received(), 'D', "M0BAD-3")) sent += frame.data;
  EXPECT_EQ(e2e::Escaped(sent), e2e::Escaped(kDeniedText)) << "the line and nothing else";
  EXPECT_TRUE(e2e::Eventually([&] {
    return server.files.Stdout().find("M0BAD-3 refused denied from AGW radio port 0: on the deny list") !=
           std::string::npos;
  })) << server.files.Stdout();

  std::string welcome;
  e2e::StationSocket station = server.Login("G4ABC", welcome);
  EXPECT_EQ(e2e::Escaped(welcome), e2e::Escaped(AgwWelcome("G4ABC")));
}

INSTANTIATE_TEST_SUITE_P(Stations, AgwCallsignRules, ::testing::Values(1, 2));

}  // namespace
}  // namespace korvane::testing
