// SPDX-License-Identifier: GPL-2.0-or-later
#include "yapp/packet_reader.h"

#include "yapp/packets.h"

namespace korvane {

namespace {

// Code bytes after ETX, EOT, ENQ and ACK; a code not listed gives the lead's
// other kind.
struct CodeRule {
  uint8_t lead;
  uint8_t code;
  PacketKind kind;
};
constexpr CodeRule kCodeRules[] = {
    {kEtx, 0x01, PktEof},      {kEot, 0x01, PktEot},       {kEnq, 0x01, PktSendInit},
    {kEnq, 0x02, PktRcvInit},  {kAck, 0x01, PktRcvReady},  {kAck, 0x02, PktRcvFile},
    {kAck, 0x03, PktAckEof},   {kAck, 0x04, PktAckEot},    {kAck, 0x05, PktCancelAck},
};

PacketKind OtherCode(uint8_t lead) { return lead == kEnq ? PktEnqOther : PktNone; }

// What extended YAPP adds; plain YAPP reads these as any unknown code.
constexpr CodeRule kExtendedCodeRules[] = {
    {kAck, kAck, PktRcvFileChecksum},
};

// Lead bytes that a length byte and a payload follow.
struct BodyRule {
  uint8_t lead;
  PacketKind kind;
};
constexpr BodyRule kBodyRules[] = {
    {kSoh, PktHeader}, {kStx, PktData}, {kDle, PktText}, {kNak, PktNotReady}, {kCan, PktCancel},
};

template <size_t N>
void Classify(const CodeRule (&rules)[N], uint8_t lead, int code, PacketKind& kind) {
  for (const CodeRule& rule : rules) {
    if (rule.lead == lead && rule.code == code) kind = rule.kind;
  }
}

}  // namespace

int PacketReader::WaitForByte() {
  // Chosen anew at every byte: the limit follows the state that waits.
  const bool sendInit = transfer_.state == SendInit || transfer_.state == SendInitRetry;
  int pausesLeft = sendInit ? kSendInitWaitPauses : kWaitPauses;
  for (;;) {
    if (link_.PortDataReady(portNumber_) != 0) return 0;
    const int key = link_.ReadLocalKey();
    if (key == kKeyEsc || key == kKeyStop) {
      if (key == kKeyStop) transfer_.stopRequested = true;
      transfer_.packetKind = PktNone;
      return 1;
    }
    // A station the node no longer reports sends nothing more: the wait
    // fails now as it would when its time ran out.
    if (pausesLeft == 0 || link_.StationGone(portNumber_)) {
      transfer_.packetKind = PktTimeout;
      transfer_.result = TransferLinkFailed;
      return 1;
    }
    clock_.PauseForInput(kWaitPauseMs);
    --pausesLeft;
  }
}

void PacketReader::ReadPacket() {
  transfer_.packetKind = PktNone;
  transfer_.dataCutShort = false;
  if (WaitForByte() != 0) return;
  const int lead = ReadByte();
  if (lead < 0) return;
  for (const BodyRule& rule : kBodyRules) {
    if (rule.lead == lead) {
      transfer_.packetKind = rule.kind;
      ReadPacketBody();
      // Cut short by silence, a lost link or an ESC alike.
      transfer_.dataCutShort =
          rule.kind == PktData && (transfer_.packetKind == PktTimeout || transfer_.packetKind == PktNone);
      return;
    }
  }
  if (lead == kEtx || lead == kEot || lead == kEnq || lead == kAck) {
    ReadCodeByte(static_cast<uint8_t>(lead));
  }
  // Any other lead byte stays PktNone, and nothing more is read.
}

void PacketReader::ReadCodeByte(uint8_t lead) {
  if (WaitForByte() != 0) return;
  const int code = ReadByte();
  if (code < 0) return;
  transfer_.packetKind = OtherCode(lead);
  Classify(kCodeRules, lead, code, transfer_.packetKind);
  if (transfer_.extended) Classify(kExtendedCodeRules, lead, code, transfer_.packetKind);
}

void PacketReader::ReadPacketBody() {
  if (WaitForByte() != 0) return;
  const int length = ReadByte();
  if (length < 0) return;
  transfer_.payloadLength = static_cast<int16_t>(length);
  if (transfer_.packetKind == PktData && length == 0) transfer_.payloadLength = kPayloadMax;
  for (int i = 0; i < transfer_.payloadLength; ++i) {
    if (!NextByte(transfer_.payload[i])) return;
  }
  // YAPP-C: the checksum byte follows the data.
  if (transfer_.packetKind == PktData && transfer_.checksums) NextByte(transfer_.checksum);
}

}  // namespace korvane
