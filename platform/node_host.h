// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace korvane {

/// Status bits of the host port (node function 03h).
constexpr uint16_t kStatusByteWaiting = 0x0100;
constexpr uint16_t kStatusCanTake = 0x0010;
constexpr uint16_t kStatusCanTakeToo = 0x2000;
/// What the presence check answers when the node is there.
constexpr uint16_t kNodePresent = 0xAA55;
/// Serial parameter byte for the port set-up: 8 data bits, 1 stop bit, no parity.
constexpr uint8_t kPortParameters = 0xE3;

/// The node's answer to the connection query (1Fh/01h): AX, SI and the
/// seven AX.25 address bytes that ES:SI points at (valid while SI != 0).
struct ConnectionInfo {
  uint16_t ax = 0;
  uint16_t si = 0;
  uint8_t address[7] = {};
};

/// Where a port's bytes are, for a caller that moves many of them: while
/// send < sendEnd a byte may be stored at *send++ instead of a status
/// reading and a Send, and while receive < receiveEnd one may be taken from
/// *receive++ instead of a status reading and a Receive. The port keeps the
/// pointers right across its own calls; an empty range says only that the
/// next byte goes through those calls.
struct PortBuffers {
  uint8_t* send = nullptr;
  uint8_t* sendEnd = nullptr;
  const uint8_t* receive = nullptr;
  const uint8_t* receiveEnd = nullptr;
};

/// The node's host interface, one method per function the server calls.
/// Every call names the unit (host port number minus one). Abstract so the
/// server can run beside a real link or a scripted station in tests.
class NodeHost {
 public:
  virtual ~NodeHost() = default;
  /// 04h: presence check; kNodePresent when the node is loaded.
  virtual uint16_t Presence(uint16_t unit) = 0;
  /// 00h: port set-up with a serial parameter byte.
  virtual void SetUp(uint16_t unit, uint8_t parameters) = 0;
  /// 03h: port status bits.
  virtual uint16_t Status(uint16_t unit) = 0;
  /// 02h: take one received byte (low byte of the result); only while kStatusByteWaiting.
  virtual uint16_t Receive(uint16_t unit) = 0;
  /// 01h: send one byte; only while both take bits are set.
  virtual void Send(uint16_t unit, uint8_t byte) = 0;
  /// 07h: the next text sent is TNC command lines.
  virtual void CommandMode(uint16_t unit) = 0;
  /// 1Fh/01h: who is connected.
  virtual ConnectionInfo QueryConnection(uint16_t unit) = 0;
  /// 1Fh/10h: the station said bye.
  virtual void RequestBye(uint16_t unit) = 0;
  /// The unit's buffers, or null when its bytes move only through the calls
  /// above. Once given, the pointer stays valid as long as the node.
  virtual PortBuffers* Buffers(uint16_t unit) {
    (void)unit;
    return nullptr;
  }
};

}  // namespace korvane
