// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_station.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace korvane::sim {

namespace {

constexpr uint16_t kBothTakeBits = kStatusCanTake | kStatusCanTakeToo;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

SimStation::~SimStation() { clock_.Unwatch(this); }

SimStation::SimStation(SimClock& clock) : clock_(clock) {
  clock_.Watch(this, [this] { return NextEventMs(); });
}

uint64_t SimStation::NextEventMs() const {
  uint64_t next = SimClock::kNoEvent;
  // Answers carry no time and can be read immediately, so nothing later matters.
  if (!answers_.empty()) return clock_.Now();
  for (const Event& event : events_) next = std::min(next, event.atMs);
  // Bytes wait for a connection; its event is counted above.
  if (connected_ && !incoming_.empty()) next = std::min(next, incoming_.front().atMs);
  return next;
}

ConnectionInfo SimStation::AddressOf(const std::string& callsign) {
  ConnectionInfo info;
  info.ax = 1;
  info.si = kConnectionSi;
  std::string base = callsign;
  int ssid = 0;
  if (size_t dash = callsign.find('-'); dash != std::string::npos) {
    base = callsign.substr(0, dash);
    // The mask keeps the SSID to four bits, so the shifted value below fits in bits 1 to 4 of the
    // last address byte.
    ssid = std::atoi(callsign.c_str() + dash + 1) & 0x0F;
  }
  for (size_t i = 0; i < 6; ++i) {
    // Callsigns shorter than six characters are padded with blanks, and longer ones are cut at
    // six.
    uint8_t c = i < base.size() ? static_cast<uint8_t>(base[i]) : ' ';
    info.address[i] = static_cast<uint8_t>(c << 1);
  }
  // For "PA3XYZ-7" this is 0x60 | (7 << 1) = 0x6E; with no SSID it stays 0x60.
  info.address[6] = static_cast<uint8_t>(0x60 | (ssid << 1));
  return info;
}

void SimStation::Connect(const std::string& callsign, uint64_t atMs) {
  events_.push_back(Event{atMs, true, callsign});
  clock_.NoteDue(atMs);
}

void SimStation::Drop(uint64_t atMs) {
  events_.push_back(Event{atMs, false, {}});
  clock_.NoteDue(atMs);
}

void SimStation::Deliver(const std::string& bytes, uint64_t atMs) {
  // Keep the bytes in time order; bytes due at the same time keep their order.
  auto at = std::upper_bound(incoming_.begin(), incoming_.end(), atMs,
                             [](uint64_t ms, const Timed& t) { return ms < t.atMs; });
  std::deque<Timed> added;
  for (char c : bytes) added.push_back(Timed{atMs, static_cast<uint8_t>(c)});
  // The block goes in as a whole at one position, so its own byte order is kept.
  incoming_.insert(at, added.begin(), added.end());
  // An empty delivery adds no byte, so there is no time to announce.
  if (!bytes.empty()) clock_.NoteDue(atMs);
}

void SimStation::ScriptTakeBits(const std::vector<uint16_t>& bits) {
  takeBits_.insert(takeBits_.end(), bits.begin(), bits.end());
}

void SimStation::ScriptQueries(const std::vector<ConnectionInfo>& answers) {
  queries_.insert(queries_.end(), answers.begin(), answers.end());
}

size_t SimStation::Unread() const { return incoming_.size() + answers_.size(); }

bool SimStation::Connected() {
  Update();
  return connected_;
}

// Plays the connects and drops that are due, in time order.
void SimStation::Update() {
  if (events_.empty()) return;  // the common case, and on every poll
  const uint64_t now = clock_.Now();
  // Connects and drops may be scripted in any order. The sort must be stable so that a drop and a
  // connect at the same time play in the order they were scripted.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const Event& a, const Event& b) { return a.atMs < b.atMs; });
  size_t done = 0;
  while (done < events_.size() && events_[done].atMs <= now) {
    const Event& event = events_[done++];
    if (event.connect) {
      callsign_ = event.callsign;
      connected_ = true;
      commandMode_ = false;
      commandLine_.clear();
    } else {
      // The scripted time is passed, not the present one: if a drop at 100 is played at 260, a
      // byte due at 250 survives for the next session.
      Disconnect(event.atMs);
    }
  }
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(done));
}

void SimStation::Disconnect(uint64_t atMs) {
  // With nobody connected no byte is discarded, so bytes delivered early still wait for the first
  // connection.
  if (!connected_) return;
  connected_ = false;
  while (!incoming_.empty() && incoming_.front().atMs <= atMs) incoming_.pop_front();
}

bool SimStation::ByteDue() const {
  if (!answers_.empty()) return true;
  return connected_ && !incoming_.empty() && incoming_.front().atMs <= clock_.Now();
}

uint16_t SimStation::Presence(uint16_t unit) {
  lastUnit = unit;
  ++presenceCalls;
  return presence;
}

void SimStation::SetUp(uint16_t unit, uint8_t parameters) {
  lastUnit = unit;
  ++setUpCalls;
  setUpUnit = unit;
  setUpParameters = parameters;
}

uint16_t SimStation::Status(uint16_t unit) {
  lastUnit = unit;
  ++statusCalls;
  if (unit != 0) {
    clock_.EmptyLook();
    return kBothTakeBits;
  }
  Update();
  uint16_t status = kBothTakeBits;
  if (!takeBits_.empty()) {
    // The mask keeps a scripted value from setting the byte-waiting bit, which is worked out below
    // from the queues alone.
    status = takeBits_.front() & kBothTakeBits;
    takeBits_.pop_front();
  }
  if (ByteDue()) {
    status |= kStatusByteWaiting;
  } else {
    clock_.EmptyLook();
  }
  return status;
}

uint16_t SimStation::Receive(uint16_t unit) {
  lastUnit = unit;
  ++receiveCalls;
  if (unit != 0) return 0;
  Update();
  // Answers go out ahead of station bytes, even those that were due earlier.
  if (!answers_.empty()) {
    uint8_t byte = answers_.front();
    answers_.pop_front();
    return byte;
  }
  // Zero is also a possible data byte; Status is what tells the two cases apart.
  if (!ByteDue()) return 0;
  uint8_t byte = incoming_.front().byte;
  incoming_.pop_front();
  return byte;
}

void SimStation::Send(uint16_t unit, uint8_t byte) {
  lastUnit = unit;
  ++sendCalls;
  if (unit != 0) return;
  // A connect due by now switches the port to data mode, so it has to be played before deciding
  // where this byte belongs.
  Update();
  if (!commandMode_) {
    sent_.push_back(static_cast<char>(byte));
    return;
  }
  commandLine_.push_back(static_cast<char>(byte));
  if (byte != '\r') return;
  std::string line;
  // The swap empties commandLine_ for the next line before the command runs.
  line.swap(commandLine_);
  commands_.push_back(line);
  RunCommand(line);
  // Queued after the command has run. Disconnect leaves answers_ alone, so the answer to "D" can
  // still be read.
  answers_.insert(answers_.end(), commandAnswer_.begin(), commandAnswer_.end());
}

// The TNC commands that change the port's state; others are only recorded.
void SimStation::RunCommand(const std::string& line) {
  // Send calls this only with a line ending in CR, so size() - 1 cannot underflow. Case and outer
  // blanks do not count: " trans \r" becomes "TRANS".
  std::string command = Upper(line.substr(0, line.size() - 1));
  while (!command.empty() && command.front() == ' ') command.erase(0, 1);
  while (!command.empty() && command.back() == ' ') command.pop_back();
  if (command == "TRANS") {
    commandMode_ = false;
  } else if (command == "D") {
    // Bytes due up to this moment are lost with the link; the port stays in command mode.
    Disconnect(clock_.Now());
  }
}

void SimStation::CommandMode(uint16_t unit) {
  lastUnit = unit;
  ++commandModeCalls;
  if (unit != 0) return;
  Update();  // a connection due by now came before this call
  commandMode_ = true;
  // A half-typed command is dropped, so the next line starts clean.
  commandLine_.clear();
}

ConnectionInfo SimStation::QueryConnection(uint16_t unit) {
  lastUnit = unit;
  ++queryCalls;
  // Scripted answers are used up first, for whichever unit asks, and without playing due events.
  if (!queries_.empty()) {
    ConnectionInfo info = queries_.front();
    queries_.pop_front();
    return info;
  }
  if (unit == 0) {
    Update();
    if (connected_) return AddressOf(callsign_);
  }
  clock_.EmptyLook();
  return ConnectionInfo{};
}

void SimStation::RequestBye(uint16_t unit) {
  lastUnit = unit;
  ++byeCalls;
  byeUnit = unit;
}

}  // namespace korvane::sim
