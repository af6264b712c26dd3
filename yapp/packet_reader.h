// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "link/link.h"
#include "platform/clock.h"
#include "yapp/transfer_context.h"

namespace korvane {

/// Pauses of 100 ms a byte may take: in the Send-Init states, and elsewhere.
constexpr int kSendInitWaitPauses = 200;
constexpr int kWaitPauses = 3000;
constexpr uint32_t kWaitPauseMs = 100;

/// Reads one YAPP packet at a time from the station into the transfer's
/// packet fields. It keeps nothing of its own between calls and never
/// resynchronises: each call starts at the next byte as a lead byte.
class PacketReader {
 public:
  PacketReader(Link& link, Clock& clock, int16_t portNumber, TransferContext& transfer)
      : link_(link), clock_(clock), portNumber_(portNumber), transfer_(transfer) {}

  /// One packet, or as much as arrives before a wait fails; the kind is left
  /// in packetKind, a payload in payload and payloadLength. A wait that
  /// fails inside a data packet also sets dataCutShort.
  void ReadPacket();

 private:
  void ReadPacketBody();
  /// 0 when a byte waits; 1 to stop (ESC, time-out or the station gone;
  /// packetKind set).
  int WaitForByte();
  /// The byte WaitForByte saw; -1 should the port have none after all.
  int ReadByte() {
    const int byte = link_.PortReadByte(portNumber_);
    // The port showed a byte and then had none: as if the wait had failed, and
    // never taken as a length or a code.
    if (byte < 0) transfer_.packetKind = PktNone;
    return byte;
  }
  void ReadCodeByte(uint8_t lead);
  /// The next byte of a packet; false when the wait failed or none came.
  /// Inline, as it runs for every byte of a packet.
  bool NextByte(uint8_t& into) {
    // A byte already waiting, as in a transfer at full speed, needs no wait.
    if (link_.PortDataReady(portNumber_) == 0 && WaitForByte() != 0) return false;
    const int byte = ReadByte();
    if (byte < 0) return false;
    into = static_cast<uint8_t>(byte);
    return true;
  }

  Link& link_;
  Clock& clock_;
  int16_t portNumber_;
  TransferContext& transfer_;
};

}  // namespace korvane
