#include "node/agw_call.h"

namespace korvane {
namespace {

constexpr size_t kMaxBaseLength = 6;
constexpr int kMaxSsid = 15;

bool IsCallChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool ParseSsid(std::string_view digits, int& ssid) {
  if (digits.empty() || digits.size() > 2) return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxSsid) return false;
  ssid = value;
  return true;
}

}  // namespace

bool ParseAgwCall(std::string_view text, AgwCall& call) {
  const size_t dash = text.find('-');
  const std::string_view base = text.substr(0, dash);
  if (base.empty() || base.size() > kMaxBaseLength) return false;
  for (char c : base) {
    if (!IsCallChar(c)) return false;
  }
  int ssid = 0;
  if (dash != std::string_view::npos && !ParseSsid(text.substr(dash + 1), ssid)) return false;
  call.base.clear();
  for (char c : base) call.base.push_back(Upper(c));
  call.ssid = ssid;
  return true;
}

std::string AgwCallText(const AgwCall& call) {
  if (call.ssid == 0) return call.base;
  return call.base + "-" + std::to_string(call.ssid);
}

void AgwCallAddress(const AgwCall& call, uint8_t address[7]) {
  for (size_t i = 0; i < kMaxBaseLength; ++i) {
    const char c = i < call.base.size() ? call.base[i] : ' ';
    address[i] = static_cast<uint8_t>(static_cast<uint8_t>(c) << 1);
  }
  address[6] = static_cast<uint8_t>(0x60 | (call.ssid << 1));
}

}  // namespace korvane
