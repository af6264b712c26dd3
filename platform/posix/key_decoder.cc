// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/key_decoder.h"

#include <cstring>

#include "platform/posix/cp437.h"

namespace korvane {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kMetaX = 0xF8;  // 'x' with the eighth bit: a meta key
constexpr uint8_t kScanEsc = 1;
constexpr uint8_t kScanBackspace = 14;
constexpr uint8_t kScanTab = 15;
constexpr uint8_t kScanEnter = 28;
constexpr size_t kMaxSequence = 16;

// BIOS scan codes of the letter keys, A to Z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct SequenceKey {
  const char* tail;  // the sequence after ESC
  uint8_t scan;
};

// Cursor, editing and function keys as xterm-like terminals send them.
constexpr SequenceKey kSequences[] = {
    {"[A", 72},   {"[B", 80},   {"[C", 77},   {"[D", 75},   {"[H", 71},   {"[F", 79},
    {"OA", 72},   {"OB", 80},   {"OC", 77},   {"OD", 75},   {"OH", 71},   {"OF", 79},
    {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},   {"[1~", 71},  {"[7~", 71},
    {"[4~", 79},  {"[8~", 79},  {"[2~", 82},  {"[3~", 83},  {"[5~", 73},  {"[6~", 81},
    {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62}, {"[15~", 63}, {"[17~", 64},
    {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68},
};

// Zero means the byte starts no multi-byte character: ASCII, a continuation byte, or a value that
// valid UTF-8 never uses.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Expects a complete character of two to four bytes. For C3 BC the lead gives 3, and 3 << 6 | 0x3C
// is 0xFC, the letter ü.
uint32_t DecodeUtf8(const std::string& bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  uint32_t c = bytes.size() == 2 ? lead & 0x1F : bytes.size() == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < bytes.size(); ++i) c = (c << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
  return c;
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte, int64_t nowMs) {
  if (held_.empty()) {
    FeedPlain(byte, nowMs);
  } else if (static_cast<uint8_t>(held_[0]) == kEsc) {
    FeedEscape(byte, nowMs);
  } else {
    FeedUtf8(byte, nowMs);
  }
}

void KeyDecoder::FeedPlain(uint8_t byte, int64_t nowMs) {
  // Read before it is overwritten, so that CR LF gives one Enter while a lone LF still gives its
  // own.
  const bool afterCr = lastWasCr_;
  lastWasCr_ = byte == '\r';
  if (byte == kEsc || Utf8Length(byte) != 0) {
    held_.assign(1, static_cast<char>(byte));
    // The wait counts from the first byte; later bytes of the sequence do not extend it.
    heldSinceMs_ = nowMs;
    utf8Length_ = Utf8Length(byte);
    return;
  }
  switch (byte) {
    case '\r':
      Emit('\r', kScanEnter);
      return;
    case '\n':
      if (!afterCr) Emit('\r', kScanEnter);
      return;
    case 0x7F:
    case '\b':
      Emit('\b', kScanBackspace);
      return;
    case '\t':
      Emit('\t', kScanTab);
      return;
    case kMetaX:
      Emit(0, kScanAltX);
      return;
    case 0:
      return;
    default:
      // Other bytes of the upper half are no characters in UTF-8.
      if (byte < 0x80) Emit(byte, 0);
      return;
  }
}

void KeyDecoder::FeedEscape(uint8_t byte, int64_t nowMs) {
  // The byte after ESC decides: '[' or 'O' opens a sequence, another letter is an Alt key, and
  // anything else means ESC was a key by itself. ESC x gives index 23 in the table, scan code 45.
  if (held_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      held_.push_back(static_cast<char>(byte));
      return;
    }
    held_.clear();
    const uint8_t upper = (byte >= 'a' && byte <= 'z') ? byte - 'a' + 'A' : byte;
    if (upper >= 'A' && upper <= 'Z') {
      Emit(0, kLetterScan[upper - 'A']);
      return;
    }
    Emit(kAsciiEsc, kScanEsc);
    // held_ is already empty here, so a second ESC is held afresh with its own time.
    FeedPlain(byte, nowMs);
    return;
  }
  // Inside ESC [ or ESC O: parameters and intermediates, then a final byte.
  if (byte >= 0x20 && byte <= 0x3F && held_[1] == '[' && held_.size() < kMaxSequence) {
    // Once 16 bytes are held this branch no longer applies; a further parameter byte then drops
    // the sequence, which keeps held_ from growing without end.
    held_.push_back(static_cast<char>(byte));
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    held_.push_back(static_cast<char>(byte));
    FinishSequence();
    return;
  }
  // Not a sequence after all: drop what was held and take the byte afresh.
  held_.clear();
  // An ESC that breaks off a sequence thus begins a new one instead of being lost.
  FeedPlain(byte, nowMs);
}

void KeyDecoder::FinishSequence() {
  const std::string tail = held_.substr(1);
  held_.clear();
  // Modified keys (ESC [ 1 ; 5 A, ESC [ 3 ; 5 ~) count as the plain key.
  std::string key;
  const size_t semicolon = tail.find(';');
  if (semicolon == std::string::npos) {
    key = tail;
  } else if (tail.back() == '~') {
    // "[3;5~" keeps the "[3" before the semicolon and becomes "[3~".
    key.append(tail, 0, semicolon).push_back('~');
  } else {
    key.push_back('[');
    // "[1;5A" keeps just its final letter and becomes "[A", scan code 72.
    key.push_back(tail.back());
  }
  // A sequence not in the table gives no key, so its bytes do not show up as typed text.
  for (const SequenceKey& known : kSequences) {
    if (key == known.tail) {
      Emit(0, known.scan);
      return;
    }
  }
}

void KeyDecoder::FeedUtf8(uint8_t byte, int64_t nowMs) {
  // A byte that does not continue the character abandons the unfinished one and is read for
  // itself, so a keystroke after a broken character is kept.
  if ((byte & 0xC0) != 0x80) {
    held_.clear();
    FeedPlain(byte, nowMs);
    return;
  }
  held_.push_back(static_cast<char>(byte));
  if (held_.size() < utf8Length_) return;
  const int cp437 = Cp437FromUnicode(DecodeUtf8(held_));
  held_.clear();
  // Drops the -1 of a character code page 437 lacks, and also ASCII spelled in too many bytes: E0
  // 81 81 decodes to 0x41 and gives no key.
  if (cp437 >= 0x80) Emit(static_cast<uint8_t>(cp437), 0);
}

void KeyDecoder::Settle(int64_t nowMs) {
  if (held_.empty() || nowMs - heldSinceMs_ < kEscWaitMs) return;
  // A lone ESC that has waited long enough is the Escape key; a longer unfinished sequence or
  // character is discarded without a key.
  if (held_.size() == 1 && static_cast<uint8_t>(held_[0]) == kEsc) Emit(kAsciiEsc, kScanEsc);
  held_.clear();
}

Key KeyDecoder::Take() {
  // There must be a key in the queue: front on an empty one is undefined.
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace korvane
