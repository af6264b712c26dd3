// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "platform/keyboard.h"
#include "platform/node_host.h"
#include "platform/screen.h"

namespace korvane {

constexpr int kCallsignMax = 6;
/// A station's callsign with its SSID: "G4ABC-15".
constexpr int kStationCallMax = kCallsignMax + 3;
/// ReadLocalKey's answer for Alt-X (minus its scan code).
constexpr int kKeyAltX = -45;
constexpr int kKeyEsc = 27;
constexpr int kKeyStop = -kScanStop;

/// The port, console and keyboard primitives everything above the node uses.
/// Owns the linkLost flag; port numbers are 1-based, the node sees them minus one.
class Link {
 public:
  Link(NodeHost& node, Keyboard& keyboard, Screen& screen)
      : node_(node), keyboard_(keyboard), screen_(screen) {}

  /// The port SendText and SendToUser use (portNumber of the configuration).
  void SetPortNumber(int16_t portNumber) { portNumber_ = portNumber; }

  // The per-byte calls go straight to the port's buffers while they have a
  // byte or room for one (no call into the node), else through the node.

  /// Non-zero (bit 0100h itself) when a received byte waits; never waits.
  int PortDataReady(int16_t port) {
    if (port == buffersPort_ && buffers_->receive < buffers_->receiveEnd) return kStatusByteWaiting;
    return PortDataReadySlow(port);
  }
  /// The waiting byte 0 to 255, or -1 when none waits; never waits.
  int PortReadByte(int16_t port) {
    if (port == buffersPort_ && buffers_->receive < buffers_->receiveEnd) return *buffers_->receive++;
    return PortReadByteSlow(port);
  }
  /// Waits, without limit, until the port takes a byte, then sends it.
  void PortWriteByte(int16_t port, uint8_t byte) {
    if (port == buffersPort_ && buffers_->send < buffers_->sendEnd) {
      *buffers_->send++ = byte;
      return;
    }
    PortWriteByteSlow(port, byte);
  }
  void PortCommandMode(int16_t port);
  /// Sends a zero-terminated text with local echo, then shows and drops what
  /// the station sent meanwhile.
  int SendText(const char* text);
  /// 0 when sent; 1 when the link is lost and nothing was sent.
  int SendToUser(const char* text);
  /// Non-zero while a station is connected; fills callsign (7 bytes at least).
  int QueryConnection(char* callsign, int16_t port);
  /// As QueryConnection, with the SSID the address carries after a '-'
  /// unless it is 0 ("G4ABC-5"; kStationCallMax + 1 bytes at least): who
  /// the station is, where the callsign alone names the operator.
  int QueryStation(char* station, int16_t port);
  /// Asks the node whether the station is still there and sets linkLost
  /// when it is not; true once linkLost is set.
  bool StationGone(int16_t port);
  void RequestBye(int16_t port);
  /// 0 when no key waits, else its ASCII code or minus its scan code.
  int ReadLocalKey();

  /// Writes a byte to the local screen; a CR also gets a LF there.
  void Echo(uint8_t byte);

  bool linkLost = false;

 private:
  static uint16_t Unit(int16_t port) { return static_cast<uint16_t>(port - 1); }
  int PortDataReadySlow(int16_t port);
  int PortReadByteSlow(int16_t port);
  void PortWriteByteSlow(int16_t port, uint8_t byte);
  /// Takes the port's buffers after a call into the node, when it has them.
  void UseBuffers(int16_t port);

  NodeHost& node_;
  Keyboard& keyboard_;
  Screen& screen_;
  int16_t portNumber_ = 0;
  static inline PortBuffers noBuffers_;  // always empty
  PortBuffers* buffers_ = &noBuffers_;
  int16_t buffersPort_ = 0;  // the port buffers_ belongs to; 0: none
};

}  // namespace korvane
