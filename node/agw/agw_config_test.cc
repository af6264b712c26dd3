// SPDX-License-Identifier: GPL-2.0-or-later
// The AGW link's keys in node.cfg, and the link they build.
#include <gtest/gtest.h>

#include "node/agw/agw_link.h"
#include "node/node_config.h"
#include "node/open_link.h"

namespace korvane {
namespace {

// Feeds node.cfg texts to the parser and checks the values, defaults and exact error messages for
// the AGW keys, then builds a link from a parsed configuration. Each case starts from a fresh
// NodeConfig, so what it finds comes from its own text or the defaults.
TEST(AgwConfig, EveryKeyOfTheAgwLinkIsRead) {
  const char* text =
      "link = agw\n"
      "agw = 192.168.1.20:8001\n"
      "radio-port = 1\n"
      "appl1 = korvan\n"
      "appl2 = KORVAN-2\n"
      "paclen = 200\n"
      "maxframe = 7\n";
  NodeConfig config;
  std::string error;
  ASSERT_TRUE(ParseNodeConfig(text, config, error)) << error;
  EXPECT_EQ(config.link, "agw");
  EXPECT_EQ(config.agw.host, "192.168.1.20");
  EXPECT_EQ(config.agw.port, 8001);
  EXPECT_EQ(config.agw.radioPort, 1);
  // Keys count from 1 and the array from 0, so appl1 lands in entry 0. The lower-case korvan comes
  // out in capitals.
  EXPECT_EQ(config.agw.appl[0], (StationCall{"KORVAN", 0}));
  EXPECT_EQ(config.agw.appl[1], (StationCall{"KORVAN", 2}));
  // A key that was not given leaves its entry empty, which Link in the status service relies on.
  EXPECT_FALSE(config.agw.appl[2]);
  EXPECT_EQ(config.agw.paclen, 200);
  EXPECT_EQ(config.agw.maxframe, 7);
}

TEST(AgwConfig, DefaultsAreTheLocalTncOnPort8000) {
  NodeConfig config;
  std::string error;
  // appl1 has to be there, since link = agw is refused without a callsign.
  ASSERT_TRUE(ParseNodeConfig("link = agw\nappl1 = KORVAN\n", config, error)) << error;
  EXPECT_EQ(config.agw.host, "127.0.0.1");
  EXPECT_EQ(config.agw.port, 8000);
  EXPECT_EQ(config.agw.radioPort, 0);
  EXPECT_EQ(config.agw.paclen, 128);
  EXPECT_EQ(config.agw.maxframe, 4);
}

TEST(AgwConfig, BadValuesAreRefusedNamingTheLine) {
  struct Row {
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"link = agw\nagw = 127.0.0.1\n",
       "node.cfg line 2: bad AGW TNC address '127.0.0.1' (expected HOST:PORT, port 1 to 65535)"},
      {"agw = *:8000\n", "node.cfg line 1: bad AGW TNC address '*:8000' (expected HOST:PORT, port 1 to 65535)"},
      {"\npaclen = 257\n", "node.cfg line 2: paclen must be a number from 1 to 256, not '257'"},
      {"maxframe = none\n", "node.cfg line 1: maxframe must be a number from 1 to 127, not 'none'"},
      {"radio-port = -1\n", "node.cfg line 1: radio-port must be a number from 0 to 255, not '-1'"},
      {"appl9 = KORVAN\n", "node.cfg line 1: unknown key 'appl9'"},
      {"appl1 = KORVAN-0-1\n",
       "node.cfg line 1: appl1 must be a callsign (1 to 6 letters or digits, -SSID 0 to 15), not 'KORVAN-0-1'"},
      {"appl1 = A\nAPPL1 = B\n", "node.cfg line 2: 'appl1' given twice (first on line 1)"},
      {"# no callsign\nlink = agw\nagw = 127.0.0.1:8000\n",
       "node.cfg line 2: link = agw needs the callsign to register: appl1 = CALL (appl2 ... appl8 for further "
       "APPL bits)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NodeConfig config;
    std::string error;
    EXPECT_FALSE(ParseNodeConfig(row.text, config, error));
    EXPECT_EQ(error, row.error);
  }
}

// The AGW values are parsed whichever link is chosen, but the callsign is demanded only for agw:
// this text has no appl1 and still passes.
TEST(AgwConfig, AgwKeysBesideTheTcpLinkAreKeptForLater) {
  NodeConfig config;
  std::string error;
  EXPECT_TRUE(ParseNodeConfig("link = tcp\npaclen = 64\n", config, error)) << error;
  EXPECT_EQ(config.agw.paclen, 64);
}

TEST(AgwConfig, LinkAgwBuildsTheAgwLink) {
  NodeConfig config;
  std::string error;
  ASSERT_TRUE(ParseNodeConfig("link = agw\nappl1 = KORVAN\npaclen = 100\n", config, error)) << error;
  std::unique_ptr<StationLink> link = MakeStationLink(config, MonotonicMs, error);
  ASSERT_NE(link, nullptr) << error;
  // The factory returns the base type, so the cast is what shows which link was built.
  EXPECT_NE(dynamic_cast<AgwLink*>(link.get()), nullptr);
  // A paclen of 100 differs from the default of 128, so this shows that the configured value
  // reached the link.
  EXPECT_EQ(link->PacketLength(), 100u);
}

}  // namespace
}  // namespace korvane
