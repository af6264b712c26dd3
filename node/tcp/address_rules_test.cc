// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/tcp/address_rules.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

namespace korvane {
namespace {

sockaddr_storage Peer(const std::string& text) {
  sockaddr_storage peer{};
  if (text.find(':') == std::string::npos) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
    v4.sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &v4.sin_addr), 1) << text;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(peer);
    v6.sin6_family = AF_INET6;
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1) << text;
  }
  return peer;
}

TEST(AddressPrefixes, PrefixesMatchThePeersTheyCover) {
  struct Row {
    const char* prefixes;
    const char* peer;
    bool matches;
  };
  // The /9 rows sit on both sides of a boundary inside a byte; 2001:db8::/32 ends on a whole byte,
  // and db9 differs in the fourth. ::/0 compares no bits, yet must not take an IPv4 peer. The last
  // row mixes comma and blank, and its third prefix is the one that matches.
  const Row rows[] = {
      {"127.0.0.0/8", "127.0.0.2", true},
      {"127.0.0.1/32", "127.0.0.2", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"192.168.1.0/24", "192.168.1.200", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"10.0.0.0/9", "10.127.255.255", true},
      {"10.0.0.0/9", "10.128.0.0", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"::1/128", "::1", true},
      {"::1/128", "::2", false},
      {"2001:db8::/32", "2001:db8:1::5", true},
      {"2001:db8::/32", "2001:db9::5", false},
      {"127.0.0.0/8", "::ffff:127.0.0.1", true},
      {"::/0", "127.0.0.1", false},
      {"127.0.0.0/8", "::1", false},
      {"192.168.1.0/24, ::1/128 127.0.0.1", "127.0.0.1", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.prefixes) + " / " + row.peer);
    AddressPrefixes prefixes;
    std::string why;
    ASSERT_TRUE(prefixes.Parse(row.prefixes, why)) << why;
    EXPECT_EQ(prefixes.Matches(Peer(row.peer)), row.matches);
  }
  // The mapped form loses its ::ffff: part, so one station has the same text, and the same count,
  // on either kind of socket.
  EXPECT_EQ(AddressText(Peer("::ffff:127.0.0.2")), "127.0.0.2");
  EXPECT_EQ(AddressText(Peer("2001:db8::1")), "2001:db8::1");
}

TEST(AddressPrefixes, WhatIsNoPrefixIsAFaultNamingIt) {
  for (const char* bad : {"127.0.0.0/33", "::1/129", "localhost", "127.0.0/8", "10.0.0.0/", "10.0.0.0/x", "1.2.3.4/8/8"}) {
    SCOPED_TRACE(bad);
    AddressPrefixes prefixes;
    std::string why;
    EXPECT_FALSE(prefixes.Parse(bad, why));
    EXPECT_EQ(why, "'" + std::string(bad) + "' is no address prefix (such as 192.168.1.0/24 or ::1/128)");
  }
  AddressPrefixes prefixes;
  std::string why;
  // Separators alone give no words, so no single word can be blamed and the other message is due.
  EXPECT_FALSE(prefixes.Parse(" ,", why));
  EXPECT_EQ(why, "needs one or more address prefixes");
}

TEST(ConnectCounter, CountsConnectionsPerAddressOverTheLastMinute) {
  ConnectCounter counter;
  EXPECT_TRUE(counter.Allow("127.0.0.1", 2, 0));
  EXPECT_TRUE(counter.Allow("127.0.0.1", 2, 30000));
  // The entry from 0 is 59999 ms old and still counts. Had this refusal been counted too, the try
  // at 60000 would find two entries and fail.
  EXPECT_FALSE(counter.Allow("127.0.0.1", 2, 59999));
  EXPECT_TRUE(counter.Allow("127.0.0.2", 2, 59999)) << "each address counts alone";
  EXPECT_TRUE(counter.Allow("127.0.0.1", 2, 60000)) << "the first is a minute old";
  EXPECT_FALSE(counter.Allow("127.0.0.1", 2, 60001));
}

TEST(ConnectCounter, ARefusedAddressIsLoggedAtMostOnceAMinute) {
  ConnectCounter counter;
  EXPECT_TRUE(counter.LogDue("127.0.0.2", 1000));
  EXPECT_FALSE(counter.LogDue("127.0.0.2", 1001));
  EXPECT_TRUE(counter.LogDue("127.0.0.3", 1001));
  // 59999 ms after the logged line, still too early; 61000 is exactly a minute after it. The
  // refused tries between do not move that start.
  EXPECT_FALSE(counter.LogDue("127.0.0.2", 60999));
  EXPECT_TRUE(counter.LogDue("127.0.0.2", 61000));
}

TEST(ConnectCounter, AFloodFromManyAddressesIsHeldToItsBound) {
  ConnectCounter counter;
  // 12288 different addresses at one and the same time: none is old enough to expire, so only
  // eviction can hold the bound. The last i is 12287, which gives 10.0.47.255.
  for (size_t i = 0; i < 3 * ConnectCounter::kMaxAddresses; ++i) {
    EXPECT_TRUE(counter.Allow("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 1, 1000));
  }
  EXPECT_FALSE(counter.Allow("10.0.47.255", 1, 1000)) << "the latest are remembered";
}

}  // namespace
}  // namespace korvane
