// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/tcp/address_rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "node/list_words.h"

namespace korvane {

namespace {

// The 16 bytes of the address (IPv4 in the first 4) and whether it is IPv6.
bool PeerBytes(const sockaddr_storage& peer, std::array<uint8_t, 16>& bytes, bool& v6) {
  bytes.fill(0);
  if (peer.ss_family == AF_INET) {
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, 4);
    v6 = false;
    return true;
  }
  // For any other family the result is false, with bytes all zero and v6 left as the caller set
  // it.
  if (peer.ss_family != AF_INET6) return false;
  const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
  // In ::ffff:a.b.c.d the IPv4 address is the last 4 bytes, from offset 12. Reporting it as IPv4
  // lets IPv4 prefixes match it and keeps IPv6 ones from doing so.
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    std::memcpy(bytes.data(), address.s6_addr + 12, 4);
    v6 = false;
    return true;
  }
  std::memcpy(bytes.data(), address.s6_addr, 16);
  v6 = true;
  return true;
}

bool Covers(const std::array<uint8_t, 16>& prefix, int bits, const std::array<uint8_t, 16>& address) {
  for (int i = 0; i < bits / 8; ++i) {
    if (prefix[static_cast<size_t>(i)] != address[static_cast<size_t>(i)]) return false;
  }
  // Needed for /128 as well, where the index below would be 16, one past the array. With /0
  // nothing is compared and the answer is true.
  if (bits % 8 == 0) return true;
  const auto mask = static_cast<uint8_t>(0xFF << (8 - bits % 8));
  const auto at = static_cast<size_t>(bits / 8);
  return (prefix[at] & mask) == (address[at] & mask);
}

}  // namespace

bool AddressPrefixes::Parse(std::string_view text, std::string& why) {
  // Collected apart and moved into prefixes_ only once all words have passed, so a fault midway
  // changes nothing.
  std::vector<Prefix> parsed;
  for (const std::string_view listed : ListWords(text)) {
    const std::string word(listed);
    const auto fault = [&] {
      why = "'" + word + "' is no address prefix (such as 192.168.1.0/24 or ::1/128)";
      return false;
    };
    const size_t slash = word.find('/');
    const std::string address = word.substr(0, slash);
    Prefix prefix;
    prefix.v6 = address.find(':') != std::string::npos;
    if (::inet_pton(prefix.v6 ? AF_INET6 : AF_INET, address.c_str(), prefix.bytes.data()) != 1) return fault();
    const int most = prefix.v6 ? 128 : 32;
    prefix.bits = most;
    if (slash != std::string::npos) {
      const std::string digits = word.substr(slash + 1);
      // Three digits at most keep std::stoi from overflowing. A second slash ends up in digits and
      // fails here.
      if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return fault();
      }
      prefix.bits = std::stoi(digits);
      if (prefix.bits > most) return fault();
    }
    parsed.push_back(prefix);
  }
  if (parsed.empty()) {
    why = "needs one or more address prefixes";
    return false;
  }
  prefixes_ = std::move(parsed);
  return true;
}

// The family has to agree before bits are compared, or ::/0 would cover IPv4 peers. An empty list
// matches nobody, so a caller that means "no rule" asks Empty first.
bool AddressPrefixes::Matches(const sockaddr_storage& peer) const {
  std::array<uint8_t, 16> bytes{};
  bool v6 = false;
  if (!PeerBytes(peer, bytes, v6)) return false;
  return std::any_of(prefixes_.begin(), prefixes_.end(),
                     [&](const Prefix& prefix) { return prefix.v6 == v6 && Covers(prefix.bytes, prefix.bits, bytes); });
}

std::string AddressText(const sockaddr_storage& peer) {
  std::array<uint8_t, 16> bytes{};
  bool v6 = false;
  if (!PeerBytes(peer, bytes, v6)) return std::string();
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text) == nullptr) return std::string();
  return text;
}

bool ConnectCounter::Allow(const std::string& address, int limit, int64_t nowMs) {
  // Must come before the reference is taken, since Forget may erase the very entry it would refer
  // to.
  Forget(nowMs);
  std::vector<int64_t>& times = recent_[address];
  std::erase_if(times, [&](int64_t at) { return nowMs - at >= kWindowMs; });
  // A refused connection is not recorded, so repeated tries do not lengthen the wait.
  if (static_cast<int>(times.size()) >= limit) return false;
  times.push_back(nowMs);
  return true;
}

bool ConnectCounter::LogDue(const std::string& address, int64_t nowMs) {
  Forget(nowMs);
  const auto last = logged_.find(address);
  // The stamp stays as it is on false: the minute runs from the last line logged, not from the
  // last try.
  if (last != logged_.end() && nowMs - last->second < kWindowMs) return false;
  logged_[address] = nowMs;
  return true;
}

// What is older than the minute counts no more; a flood from many addresses
// is held to kMaxAddresses, the longest quiet first.
void ConnectCounter::Forget(int64_t nowMs) {
  // While the sum is below the bound, neither map can have reached it, and the sweep is spared.
  if (recent_.size() + logged_.size() < kMaxAddresses) return;
  std::erase_if(recent_, [&](const auto& entry) {
    // Empty lists go first because back() needs an element, here and in the comparison below.
    return entry.second.empty() || nowMs - entry.second.back() >= kWindowMs;
  });
  std::erase_if(logged_, [&](const auto& entry) { return nowMs - entry.second >= kWindowMs; });
  // Stops at 4095 entries, which leaves room for the one the caller may add. Among equal times the
  // first in key order goes.
  while (recent_.size() >= kMaxAddresses) {
    recent_.erase(std::min_element(recent_.begin(), recent_.end(), [](const auto& a, const auto& b) {
      return a.second.back() < b.second.back();
    }));
  }
  while (logged_.size() >= kMaxAddresses) {
    logged_.erase(std::min_element(logged_.begin(), logged_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
}

}  // namespace korvane
