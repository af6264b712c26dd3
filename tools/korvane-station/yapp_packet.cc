// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/yapp_packet.h"

#include <cstdio>

#include "tools/korvane-station/yapp_extensions.h"

namespace korvane::station {

// Turns a byte stream into YAPP packets and builds packets from their fields. The lead byte
// decides the form: control packets are two bytes, payload packets have a length byte, and an
// unknown lead stands alone. PacketParser keeps its stage and the partial packet between Feed
// calls, so bytes must arrive in order through one parser. DecodeHeader works on the payload of a
// packet already parsed, and Describe names a packet for messages.
bool IsPayloadLead(uint8_t lead) {
  return lead == kSoh || lead == kStx || lead == kNak || lead == kCan || lead == kDle;
}

bool IsControlLead(uint8_t lead) {
  return lead == kEnq || lead == kAck || lead == kEtx || lead == kEot;
}

bool Packet::HasPayload() const { return IsPayloadLead(lead); }

bool Packet::IsKnown() const { return IsPayloadLead(lead) || IsControlLead(lead); }

std::optional<Packet> PacketParser::Feed(uint8_t byte) {
  switch (stage_) {
    case Stage::kLead:
      // A fresh packet drops the payload and checksum left from the one before.
      current_ = Packet{byte, 0, {}};
      if (IsControlLead(byte)) {
        stage_ = Stage::kCode;
        return std::nullopt;
      }
      if (IsPayloadLead(byte)) {
        stage_ = Stage::kLength;
        return std::nullopt;
      }
      return current_;  // unknown lead byte: a packet of one byte
    case Stage::kCode:
      // Any value is taken as the code, even one that equals a lead byte.
      current_.code = byte;
      stage_ = Stage::kLead;
      return current_;
    case Stage::kLength:
      wanted_ = byte;
      // Only for STX does length 0 mean 256; for the other leads it means no payload.
      if (current_.lead == kStx && byte == 0) wanted_ = kMaxData;
      // No payload byte will follow, so the packet has to be given out now.
      if (wanted_ == 0) {
        stage_ = Stage::kLead;
        return current_;
      }
      stage_ = Stage::kPayload;
      return std::nullopt;
    case Stage::kPayload:
      current_.payload.push_back(static_cast<char>(byte));
      if (current_.payload.size() < wanted_) return std::nullopt;
      // The setting is read once the data is complete, so it must be in place before the last data
      // byte arrives.
      if (checksums_ && current_.lead == kStx) {
        stage_ = Stage::kChecksum;
        return std::nullopt;
      }
      stage_ = Stage::kLead;
      return current_;
    case Stage::kChecksum:
      // Stored as received; it is not compared with DataChecksum here.
      current_.checksum = byte;
      stage_ = Stage::kLead;
      return current_;
  }
  return std::nullopt;
}

std::string EncodeControl(uint8_t lead, uint8_t code) {
  return std::string{static_cast<char>(lead), static_cast<char>(code)};
}

std::string EncodeHeader(std::string_view name, uint64_t size, std::optional<uint32_t> date) {
  char sizeText[24];
  // Ten is a minimum width: 512 gets seven blanks, while longer numbers widen the field. The
  // largest 64-bit value has 20 digits, which fits the buffer.
  std::snprintf(sizeText, sizeof sizeText, "%10llu", static_cast<unsigned long long>(size));
  std::string body(name);
  body.push_back('\0');
  body += sizeText;
  body.push_back('\0');
  if (date) {
    body += DateFieldText(*date);
    body.push_back('\0');
  }
  return EncodeWithText(kSoh, body);
}

std::string EncodeData(std::string_view data, bool checksum) {
  std::string out;
  out.push_back(static_cast<char>(kStx));
  // The length byte cannot hold 256, so 0 stands for it; 255 is sent as FF.
  out.push_back(static_cast<char>(data.size() == kMaxData ? 0 : data.size()));
  out += data;
  if (checksum) out.push_back(static_cast<char>(DataChecksum(data)));
  return out;
}

std::string EncodeWithText(uint8_t lead, std::string_view text) {
  // Longer text is cut, since the length byte ends at 255.
  if (text.size() > 255) text = text.substr(0, 255);
  std::string out;
  out.push_back(static_cast<char>(lead));
  out.push_back(static_cast<char>(text.size()));
  out += text;
  return out;
}

HeaderInfo DecodeHeader(std::string_view payload) {
  HeaderInfo info;
  size_t nul = payload.find('\0');
  // Without a NUL the whole payload becomes the name, because substr accepts npos as "to the end".
  info.name = std::string(payload.substr(0, nul));
  if (nul == std::string_view::npos) return info;
  std::string_view fields = payload.substr(nul + 1);
  size_t sizeEnd = fields.find('\0');
  std::string_view rest = fields.substr(0, sizeEnd);
  if (sizeEnd != std::string_view::npos) {
    std::string_view date = fields.substr(sizeEnd + 1);
    // An unclosed date field is read to the end of the payload in the same way.
    info.date = ParseDateField(date.substr(0, date.find('\0')));
  }
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  uint64_t value = 0;
  bool digits = false;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
    digits = true;
  }
  // Digits may be followed by other text, so "12kB" gives 12; with no digits at all the size stays
  // absent.
  if (digits) info.size = value;
  return info;
}

namespace {

const char* LeadName(uint8_t lead) {
  switch (lead) {
    case kSoh: return "SOH";
    case kStx: return "STX";
    case kEtx: return "ETX";
    case kEot: return "EOT";
    case kEnq: return "ENQ";
    case kAck: return "ACK";
    case kDle: return "DLE";
    case kNak: return "NAK";
    case kCan: return "CAN";
    default: return nullptr;
  }
}

}  // namespace

std::string Describe(const Packet& packet) {
  char text[32];
  const char* name = LeadName(packet.lead);
  // Unknown leads are shown by value, for example "byte 0x41".
  if (name == nullptr) {
    std::snprintf(text, sizeof text, "byte 0x%02X", packet.lead);
  } else if (IsControlLead(packet.lead)) {
    std::snprintf(text, sizeof text, "%s %02X", name, packet.code);
  } else {
    std::snprintf(text, sizeof text, "%s", name);
  }
  return text;
}

}  // namespace korvane::station
