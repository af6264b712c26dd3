// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// IPv4 and IPv6 prefixes as node.cfg's allow-from gives them, separated by
/// blanks or commas: 127.0.0.0/8, 192.168.1.0/24, ::1/128; an address alone
/// is a prefix of its full length. An IPv4 peer seen on an IPv6 socket
/// (::ffff:a.b.c.d) is matched as the IPv4 address it is.
class AddressPrefixes {
 public:
  /// False with the reason for a prefix that is none (and for none at all);
  /// the prefixes are then as before.
  bool Parse(std::string_view text, std::string& why);
  bool Matches(const sockaddr_storage& peer) const;
  bool Empty() const { return prefixes_.empty(); }

 private:
  struct Prefix {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};
    int bits = 0;
  };
  std::vector<Prefix> prefixes_;
};

/// Who may connect to the TCP link at all (allow-from), and how often
/// (connect-limit). The defaults let every connection in.
struct AddressRules {
  AddressPrefixes allowFrom;
  /// Connections a minute from one address; 0: no limit.
  int connectLimit = 0;
};

/// Counts connections per address over the last minute, and says when a
/// refusal of an address may be logged again: once a minute at most, so
/// that a flood gives a line a minute, not a line a connection.
class ConnectCounter {
 public:
  static constexpr int64_t kWindowMs = 60000;
  /// Addresses remembered at most; the oldest go first beyond it.
  static constexpr size_t kMaxAddresses = 4096;

  /// Counts this connection; false when it is more than limit in the minute.
  bool Allow(const std::string& address, int limit, int64_t nowMs);
  /// True at most once a minute for one address.
  bool LogDue(const std::string& address, int64_t nowMs);

 private:
  void Forget(int64_t nowMs);

  std::map<std::string, std::vector<int64_t>> recent_;
  std::map<std::string, int64_t> logged_;
};

/// The peer's address without its port ("127.0.0.2", "::1"); empty when it
/// is neither IPv4 nor IPv6.
std::string AddressText(const sockaddr_storage& peer);

}  // namespace korvane
