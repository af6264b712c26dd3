// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/tnc_port.h"

#include <algorithm>
#include <cstddef>

namespace korvane {

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// "$hh", one to eight hexadecimal digits after an optional $.
bool ParseMask(const std::string& text, uint32_t& mask) {
  std::string digits = text;
  if (!digits.empty() && digits[0] == '$') digits.erase(0, 1);
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  mask = value;
  return true;
}

}  // namespace

TncPort::TncPort(StationLink& link) : link_(link), packetLength_(link.PacketLength()), tx_(link.PacketLength() + 1) {
  buffers_.send = buffers_.sendEnd = tx_.data();
  buffers_.receive = buffers_.receiveEnd = rx_;
  link_.SetAdmission(admission_);
}

void TncPort::OpenBuffers() {
  // The last byte of a packet goes the slow way: it hands the packet off.
  uint8_t* const room = tx_.data() + (packetLength_ > 0 ? packetLength_ - 1 : 0);
  const bool sending = !commandMode_ && attached_ && !lost_ && !abandoned_;
  buffers_.sendEnd = sending && buffers_.send < room ? room : buffers_.send;
  const bool receiving = StationBytesFlow() && answers_.empty();
  buffers_.receiveEnd = receiving ? rx_ + rxEnd_ : buffers_.receive;
}

void TncPort::Hold(uint8_t byte) {
  const size_t held = Held();
  if (held == tx_.size()) {
    tx_.resize(held + packetLength_ + 1);
    buffers_.send = tx_.data() + held;
  }
  *buffers_.send++ = byte;
}

void TncPort::DropHeld(size_t count) {
  const size_t held = Held();
  std::copy(tx_.begin() + static_cast<std::ptrdiff_t>(count), tx_.begin() + static_cast<std::ptrdiff_t>(held),
            tx_.begin());
  buffers_.send = tx_.data() + (held - count);
}

void TncPort::Update() {
  // The link has been served: it may hold new bytes.
  looksBeforeRead_ = 0;
  StationCall call;
  if (link_.TakeArrival(call)) {
    attached_ = true;
    reported_ = false;
    lost_ = false;
    StationAddress(call, address_);
    ClearReceived();
    DropHeld(Held());
    // A new connection puts the port in data mode.
    commandMode_ = false;
    commandLine_.clear();
  }
  if (attached_ && !lost_ && !link_.StationConnected()) {
    lost_ = true;
    DropHeld(Held());
    // Never reported: no session will end it with D, so free it now.
    if (!reported_) Release();
  }
  if (stopping_ && attached_ && !reported_) {
    link_.Disconnect();
    Release();
  }
  UpdateAdmission();
  OpenBuffers();
}

void TncPort::UpdateAdmission() {
  Admission admission = Admission::kClosed;
  if (stopping_) {
    admission = Admission::kClosed;
  } else if (attached_) {
    admission = Admission::kBusy;
  } else if (applMask_ != 0 && conok_) {
    admission = Admission::kOpen;
  }
  if (admission != admission_) {
    admission_ = admission;
    link_.SetAdmission(admission);
  }
}

bool TncPort::InputWaitingSlow() {
  if (!answers_.empty()) return true;
  // The station's bytes wait while the port takes commands, and stop for
  // good on a stop request, as from a station that has gone.
  if (commandMode_ || !attached_ || stopping_) return false;
  if (buffers_.receive == rx_ + rxEnd_) {
    // A link gets bytes only when it is served: after it had none, a look
    // asks it again only then, or after a run of looks, so that a loop
    // polling the port (a download) costs no call per byte.
    if (looksBeforeRead_ > 0) {
      --looksBeforeRead_;
      return false;
    }
    buffers_.receive = rx_;
    rxEnd_ = link_.Read(rx_, kRefill);
    if (rxEnd_ == 0) looksBeforeRead_ = kLooksPerRead - 1;
  }
  OpenBuffers();
  return buffers_.receive < rx_ + rxEnd_;
}

bool TncPort::CanTakeSlow() {
  if (commandMode_ || !attached_ || lost_) return true;
  if (Held() < packetLength_) return true;
  HandOff();
  if (Held() < packetLength_) return true;
  if (stopping_ && Held() < packetLength_ + kStopRoom) return true;
  if (stopping_) {
    // The station is being abandoned: waiting on it could last for ever.
    // Nothing more goes to it, so that it never gets the tail of a packet
    // whose head was dropped.
    DropHeld(Held());
    abandoned_ = true;
    OpenBuffers();
    return true;
  }
  return false;
}

uint8_t TncPort::ReceiveSlow() {
  if (!answers_.empty()) {
    const uint8_t byte = answers_.front();
    answers_.pop_front();
    OpenBuffers();
    return byte;
  }
  if (!InputWaiting()) return 0;
  return *buffers_.receive++;
}

void TncPort::SendSlow(uint8_t byte) {
  if (commandMode_) {
    CommandByte(byte);
  } else if (attached_ && !lost_ && !abandoned_) {
    // With no station the bytes go nowhere, as on a port nobody is connected to.
    Hold(byte);
    if (Held() >= packetLength_) HandOff();
  }
  OpenBuffers();
}

void TncPort::HandOff() {
  const size_t held = Held();
  if (held == 0 || !link_.Writable()) return;
  const size_t packet = link_.PacketLength();
  size_t done = 0;
  while (done < held && link_.Writable()) {
    const size_t size = std::min(packet, held - done);
    link_.Write(tx_.data() + done, size);
    done += size;
  }
  DropHeld(done);
  // A batch the link sent may have brought the station's bytes (a cancel):
  // the next look asks the link for them.
  looksBeforeRead_ = 0;
  OpenBuffers();
}

void TncPort::Flush() {
  if (!commandMode_ && attached_ && !lost_) HandOff();
  link_.Push();
}

void TncPort::CommandMode() {
  commandMode_ = true;
  commandLine_.clear();
  commandTooLong_ = false;
  OpenBuffers();
}

void TncPort::CommandByte(uint8_t byte) {
  if (echo_) answers_.push_back(byte);
  if (byte == '\r') {
    const std::string line = commandLine_;
    const bool tooLong = commandTooLong_;
    commandLine_.clear();
    commandTooLong_ = false;
    if (tooLong) {
      Answer(kUnknownCommand);
    } else {
      RunCommand(line);
    }
    return;
  }
  if (byte == '\n') return;
  if (commandLine_.size() < kMaxCommandLine) {
    commandLine_.push_back(static_cast<char>(byte));
  } else {
    commandTooLong_ = true;
  }
}

void TncPort::RunCommand(const std::string& text) {
  const std::string line = Upper(Trim(text));
  if (line.empty()) return;
  const size_t blank = line.find_first_of(" \t");
  const std::string word = line.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : Trim(line.substr(blank));
  bool ok = true;
  if (word == "ECHO") {
    ok = SetSwitch(argument, echo_, "ECHO");
  } else if (word == "MONITOR") {
    // Nothing is ever monitored here; the setting is only kept.
    ok = SetSwitch(argument, monitor_, "MONITOR");
  } else if (word == "CONOK") {
    ok = SetSwitch(argument, conok_, "CONOK");
  } else if (word == "APPL") {
    ok = ParseMask(argument, applMask_);
  } else if (word == "TRANS" && argument.empty()) {
    commandMode_ = false;
  } else if (word == "D" && argument.empty()) {
    Disconnect();
  } else {
    ok = false;
  }
  if (!ok) Answer(kUnknownCommand);
  if (applMask_ != announcedMask_ || conok_ != announcedConok_) {
    announcedMask_ = applMask_;
    announcedConok_ = conok_;
    link_.SetApplications(applMask_, conok_);
  }
  UpdateAdmission();
}

bool TncPort::SetSwitch(const std::string& argument, bool& setting, const char* name) {
  if (argument == "ON") {
    setting = true;
  } else if (argument == "OFF") {
    setting = false;
  } else if (argument.empty()) {
    Answer(std::string(name) + (setting ? " ON\r" : " OFF\r"));
  } else {
    return false;
  }
  return true;
}

void TncPort::Answer(const std::string& text) {
  for (const char c : text) answers_.push_back(static_cast<uint8_t>(c));
}

void TncPort::Disconnect() {
  if (attached_ && !lost_) {
    // Everything held goes to the link first: the link closes only once
    // it has sent what it was given.
    const size_t packet = link_.PacketLength();
    const size_t held = Held();
    for (size_t done = 0; done < held; done += packet) {
      link_.Write(tx_.data() + done, std::min(packet, held - done));
    }
    DropHeld(held);
    link_.Disconnect();
  }
  Release();
}

void TncPort::Release() {
  attached_ = false;
  abandoned_ = false;
  reported_ = false;
  lost_ = false;
  ClearReceived();
  DropHeld(Held());
}

ConnectionInfo TncPort::QueryConnection() {
  Update();
  ConnectionInfo info;
  if (attached_ && !lost_ && !stopping_) {
    reported_ = true;
    info.ax = 1;
    info.si = kConnectionSi;
    for (int i = 0; i < 7; ++i) info.address[i] = address_[i];
  }
  return info;
}

void TncPort::Stop() {
  stopping_ = true;
  Update();
}

}  // namespace korvane
