// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/station_gone/dropping_station.h"

namespace korvane {
namespace {

// Counts the bytes of a transfer as they pass through Receive and Send, and cuts the link when the
// count reaches dropAfter. The server's first disconnect command then brings in the second
// station, and the next one ends the run. Both directions share the count, but each keeps its own
// last byte, so an 06 one way and an 04 the other do not pass for the end.
constexpr uint8_t kStx = 0x02, kEnq = 0x05, kAck = 0x06;

bool HasLength(uint8_t lead) {
  return lead == 0x01 || lead == kStx || lead == 0x10 || lead == 0x15 || lead == 0x18;
}

}  // namespace

void DroppingStation::Passed(uint8_t byte, Direction& direction) {
  if (!armed_ || dropped || finished_) return;
  if (!started_) {
    if (byte != kEnq) return;
    started_ = true;
  }
  ++counted;
  finished_ = direction.last == kAck && byte == 0x04;
  direction.last = byte;
  DropIfDue();
}

void DroppingStation::DropIfDue() {
  // Checked after every counted byte, so equality suffices. A dropAfter of 0 matches only in the
  // call made as Receive arms.
  if (dropped || counted != dropAfter) return;
  station_.Drop(clock_.Now());
  dropped = true;
  droppedAtMs = clock_.Now();
}

uint16_t DroppingStation::Receive(uint16_t unit) {
  const uint16_t byte = YappTestPeer::Receive(unit);
  if (armed_) {
    Passed(static_cast<uint8_t>(byte), fromStation_);
  } else if (firstDisconnectAtMs == kNever && (byte & 0xFF) == '\r') {
    armed_ = true;
    DropIfDue();
  }
  return byte;
}

void DroppingStation::Send(uint16_t unit, uint8_t byte) {
  // Mode and command count are taken before the base class handles the byte, since that may change
  // both.
  const bool dataMode = unit == 0 && !station_.InCommandMode();
  const size_t commands = station_.Commands().size();
  YappTestPeer::Send(unit, byte);
  if (dataMode && armed_) {
    if (dropped) {
      ++sentAfterDrop;
      // Tested before Frame moves on: nothing outstanding means this byte opens a packet.
      if (packetLeft_ == 0 && !lengthNext_) ++packetsAfterDrop;
    }
    if (started_ || byte == kEnq) Frame(byte);
    Passed(byte, fromServer_);
  }
  if (station_.Commands().size() == commands || station_.Commands().back() != "D\r") return;
  if (firstDisconnectAtMs == kNever) {
    firstDisconnectAtMs = clock_.Now();
    // Disarmed so that the second station's bytes are not counted.
    armed_ = false;
    NewStation();
    station_.Connect(nextCallsign, clock_.Now());
  } else {
    // However the next session ended, the server ends now.
    keyboard_.PressAltX(clock_.Now());
  }
}

void DroppingStation::Frame(uint8_t byte) {
  if (lengthNext_) {
    lengthNext_ = false;
    // After 02 a length of 0 means 256 data bytes: 02 00 leaves 256, 02 05 leaves 5.
    packetLeft_ = byte == 0 && lead_ == kStx ? 256 : byte;
    return;
  }
  if (packetLeft_ > 0) {
    --packetLeft_;
    return;
  }
  lead_ = byte;
  if (HasLength(byte)) {
    lengthNext_ = true;
  } else {
    packetLeft_ = 1;  // the code byte of a control packet
  }
}

ConnectionInfo DroppingStation::QueryConnection(uint16_t unit) {
  const ConnectionInfo info = YappTestPeer::QueryConnection(unit);
  if (firstDisconnectAtMs != kNever && nextServedAtMs == kNever && info.si != 0) {
    nextServedAtMs = clock_.Now();
  }
  return info;
}

void DroppingStation::RequestBye(uint16_t unit) {
  YappTestPeer::RequestBye(unit);
  // A run without a drop ends at the first station's bye.
  if (firstDisconnectAtMs == kNever) keyboard_.PressAltX(clock_.Now());
}

}  // namespace korvane
