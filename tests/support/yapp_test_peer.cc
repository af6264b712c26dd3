// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/yapp_test_peer.h"

namespace korvane {
namespace {

// Plays the remote station in YAPP transfers, driven by the bytes the server sends. Send passes
// each byte on and hands those sent in data mode to Take, which separates packets from text. Text
// can trigger the next queued line or the start of an upload, while complete packets go to Packet
// and on to the handler for the current role. Stage replies go through Answer, where cancelling
// and falling silent are decided. Replies are scheduled on the virtual clock, answerDelayMs ahead.
constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06,
                  kDle = 0x10, kNak = 0x15, kCan = 0x18;
constexpr char kReady[] = "\rReady to receive file\r";

bool IsLead(uint8_t byte) {
  switch (byte) {
    case kSoh: case kStx: case kEtx: case kEot: case kEnq: case kAck: case kDle: case kNak:
    case kCan:
      return true;
    default:
      return false;
  }
}

// For these leads the second byte is a length; for the others it is a code and the packet ends
// there.
bool HasLength(uint8_t lead) {
  return lead == kSoh || lead == kStx || lead == kDle || lead == kNak || lead == kCan;
}

std::string Two(uint8_t a, uint8_t b) { return std::string{static_cast<char>(a), static_cast<char>(b)}; }

bool EndsWith(const std::string& text, const std::string& end) {
  return !end.empty() && text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void YappTestPeer::Download() {
  role_ = Role::kDownload;
  silent_ = false;
}

void YappTestPeer::Upload(const std::string& name, const std::string& bytes) {
  role_ = Role::kUpload;
  silent_ = false;
  uploadName_ = name;
  uploadBytes_ = bytes;
  resumedAt = std::string::npos;
}

void YappTestPeer::Type(const std::string& line) {
  lines_.push_back({line, Role::kNone, {}, {}, PeerStage::kNever, PeerStage::kNever});
}

void YappTestPeer::TypeDownload(const std::string& line, PeerStage cancel, PeerStage silent) {
  lines_.push_back({line, Role::kDownload, {}, {}, cancel, silent});
}

void YappTestPeer::TypeUpload(const std::string& line, const std::string& name,
                              const std::string& bytes, PeerStage cancel, PeerStage silent) {
  lines_.push_back({line, Role::kUpload, name, bytes, cancel, silent});
}

// Queued lines and the results gathered so far are kept; only the state of the current exchange
// goes.
void YappTestPeer::NewStation() {
  role_ = Role::kNone;
  silent_ = false;
  packet_.clear();
  packetNeeds_ = 0;
  text_.clear();
}

void YappTestPeer::TypeNext() {
  // A copy, since pop_front destroys the element. The role and stages are set before the line is
  // delivered, so they are in place when the server reacts to it.
  const Line line = lines_.front();
  lines_.pop_front();
  role_ = Role::kNone;
  if (line.role == Role::kDownload) Download();
  if (line.role == Role::kUpload) Upload(line.name, line.bytes);
  cancelAt = line.cancelAt;
  silentFrom = line.silentFrom;
  station_.Deliver(line.text + "\r", clock_.Now() + answerDelayMs);
}

void YappTestPeer::Send(uint16_t unit, uint8_t byte) {
  // Read before forwarding, so that the byte is judged by the mode it was sent in even if sending
  // it changes the mode.
  const bool dataMode = unit == 0 && !station_.InCommandMode();
  station_.Send(unit, byte);
  if (dataMode) Take(byte);
}


// Cuts the server's bytes into packets; bytes between packets are text.
void YappTestPeer::Take(uint8_t byte) {
  if (packet_.empty()) {
    if (!IsLead(byte)) {
      text_.push_back(static_cast<char>(byte));
      // Only the end of the text is ever compared, so a bounded tail will do; a prompt longer than
      // 256 bytes could not match.
      if (text_.size() > 256) text_.erase(0, text_.size() - 256);
      if (role_ == Role::kUpload && EndsWith(text_, kReady)) {
        text_.clear();
        Answer(PeerStage::kInit, Two(kEnq, 0x01));
      } else if (!lines_.empty() && EndsWith(text_, prompt)) {
        text_.clear();
        TypeNext();
      }
      return;
    }
    packet_.push_back(static_cast<char>(byte));
    packetNeeds_ = 1;
    return;
  }
  packet_.push_back(static_cast<char>(byte));
  if (packet_.size() == 2 && HasLength(static_cast<uint8_t>(packet_[0]))) {
    const size_t length = static_cast<uint8_t>(packet_[1]);
    // At this point packetNeeds_ is 1, for the length byte itself, which the decrement below takes
    // off. SOH 05 makes it 6, leaving 5 to come; STX 00 stands for a full block and makes it 257,
    // leaving 256. ACK 01 adds nothing and is complete at once.
    packetNeeds_ += packet_[0] == static_cast<char>(kStx) && length == 0 ? 256 : length;
  }
  if (--packetNeeds_ == 0) {
    Packet();
    packet_.clear();
  }
}

// The order of the cases matters. CAN and ACK 05 are handled whatever the role, and a resume NAK
// has to be recognised before the general NAK case, which would end the upload.
void YappTestPeer::Packet() {
  const uint8_t lead = static_cast<uint8_t>(packet_[0]);
  const uint8_t second = static_cast<uint8_t>(packet_[1]);
  if (lead == kCan) {
    ++cancels;
    if (!silent_) station_.Deliver(Two(kAck, 0x05), clock_.Now() + answerDelayMs);
    return;
  }
  if (lead == kAck && second == 0x05) {
    ++cancelAcks;
    role_ = Role::kNone;
    return;
  }
  if (lead == kNak && role_ == Role::kUpload && packet_.compare(2, 2, std::string("R\0", 2)) == 0) {
    // Resume: 'R' NUL, the length held, NUL, and 'C' NUL for checksums.
    resumedAt = std::stoul(packet_.substr(4));
    if (!takesResume) {
      if (!insteadOfResume.empty()) station_.Deliver(insteadOfResume, clock_.Now() + answerDelayMs);
      FallSilentInTheUpload();
      return;
    }
    SendData(resumedAt, EndsWith(packet_, std::string("C\0", 2)));
    return;
  }
  if (lead == kNak) {
    nakReason = packet_.substr(2);
    role_ = Role::kNone;
    return;
  }
  if (role_ == Role::kDownload) OnDownloadPacket(lead, second);
  if (role_ == Role::kUpload) OnUploadPacket(lead, second);
}

void YappTestPeer::OnDownloadPacket(uint8_t lead, uint8_t second) {
  if (lead == kEnq && second == 0x01) {
    Answer(PeerStage::kInit, Two(kAck, 0x01));
  } else if (lead == kSoh) {
    const std::string payload = packet_.substr(2);
    const size_t nul = payload.find('\0');
    headerName = payload.substr(0, nul);
    if (nul != std::string::npos) {
      const size_t end = payload.find('\0', nul + 1);
      // The size runs to the next NUL, or to the end of the packet if there is none; fields after
      // it are ignored.
      headerSize = payload.substr(nul + 1, end == std::string::npos ? end : end - nul - 1);
    }
    Answer(PeerStage::kHeader, Two(kAck, 0x02));
  } else if (lead == kStx) {
    data += packet_.substr(2);
  } else if (lead == kEtx) {
    eofSeen = true;
    Answer(PeerStage::kEof, Two(kAck, 0x03));
  } else if (lead == kEot) {
    eotSeen = true;
    Answer(PeerStage::kEot, Two(kAck, 0x04));
    role_ = Role::kNone;
  }
}

// The second byte picks the next step: ACK 01 asks for the header, ACK 02 for plain data, ACK ACK
// for data with checksums, ACK 03 for EOT, and ACK 04 ends the upload.
void YappTestPeer::OnUploadPacket(uint8_t lead, uint8_t second) {
  if (lead != kAck) return;
  if (second == 0x01) {
    const std::string size = announcedSize.empty() ? std::to_string(uploadBytes_.size()) : announcedSize;
    std::string header = uploadName_ + '\0' + size + '\0';
    if (!dateField.empty()) header += dateField + '\0';
    Answer(PeerStage::kHeader,
           std::string{static_cast<char>(kSoh), static_cast<char>(header.size())} + header);
  } else if (second == 0x02) {
    SendData();
  } else if (second == kAck) {
    SendData(0, true);
  } else if (second == 0x03) {
    Answer(PeerStage::kEof, Two(kEot, 0x01));
  } else if (second == 0x04) {
    role_ = Role::kNone;
  }
}

void YappTestPeer::SendData(size_t from, bool checksums) {
  std::string packets;
  for (size_t at = from; at < uploadBytes_.size(); at += 256) {
    // Tested only at block starts and counted from the start of the file. With silentAfter at 300,
    // the blocks at 0 and 256 still go out and silence starts at 512. The packets are answered
    // first, because Answer drops everything once silent_ is set.
    if (at >= silentAfter) {
      Answer(PeerStage::kData, packets);
      FallSilentInTheUpload();
      return;
    }
    const std::string part = uploadBytes_.substr(at, 256);
    packets += static_cast<char>(kStx);
    packets += static_cast<char>(part.size() == 256 ? 0 : part.size());
    packets += part;
    if (checksums) {
      // Starting at 1 makes the sum one too high. This takes effect only if badChecksumAt is
      // exactly the offset where a block starts.
      uint8_t sum = at == badChecksumAt ? 1 : 0;
      for (const char c : part) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
      packets += static_cast<char>(sum);
    }
  }
  Answer(PeerStage::kData, packets + Two(kEtx, 0x01));
}

void YappTestPeer::FallSilentInTheUpload() {
  silent_ = true;
  // Late enough for what was sent before to arrive whole.
  constexpr uint64_t kDropAfterMs = 1000;
  if (dropsWhenSilent) station_.Drop(clock_.Now() + answerDelayMs + kDropAfterMs);
}

void YappTestPeer::Answer(PeerStage stage, const std::string& bytes) {
  // Relies on the order of PeerStage: silence from kEof covers kEot too, and kNever lies above
  // every stage answered. It wins over cancelling at the same stage, and it lasts until Download,
  // Upload or NewStation clears it.
  if (silent_ || stage >= silentFrom) {
    silent_ = true;
    return;
  }
  const std::string answer = stage == cancelAt ? Two(kCan, 0x00) : bytes;
  station_.Deliver(answer, clock_.Now() + answerDelayMs);
}

}  // namespace korvane
