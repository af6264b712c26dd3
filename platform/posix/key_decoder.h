// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/keyboard.h"

namespace korvane {

/// Turns the bytes a terminal sends into BIOS-style keys. ESC alone is ESC
/// once nothing has followed it for kEscWaitMs; ESC and a letter is Alt and
/// that letter (ESC x is Alt-X), as is the meta byte 0xF8; cursor and function
/// key sequences give their scan codes with ASCII 0; CR or LF is Enter (the LF
/// of a CR LF pair is dropped); DEL and BS are Backspace; UTF-8 characters
/// give their CP437 byte, or nothing when code page 437 has none.
class KeyDecoder {
 public:
  static constexpr int64_t kEscWaitMs = 50;

  void Feed(uint8_t byte, int64_t nowMs);
  /// Settles what waits on time: a lone ESC becomes a key, a broken
  /// sequence is dropped.
  void Settle(int64_t nowMs);
  bool KeyReady() const { return !keys_.empty(); }
  /// True when an ESC is among the keys not yet taken.
  bool EscReady() const {
    for (const Key& key : keys_) {
      if (key.ascii == kAsciiEsc) return true;
    }
    return false;
  }
  Key Take();
  /// Bytes held for a sequence still open.
  bool Holding() const { return !held_.empty(); }
  /// Since when they are held.
  int64_t HeldSinceMs() const { return heldSinceMs_; }

 private:
  void FeedPlain(uint8_t byte, int64_t nowMs);
  void FeedEscape(uint8_t byte, int64_t nowMs);
  void FeedUtf8(uint8_t byte, int64_t nowMs);
  void FinishSequence();
  void Emit(uint8_t ascii, uint8_t scan) { keys_.push_back(Key{ascii, scan}); }

  std::string held_;
  int64_t heldSinceMs_ = 0;
  size_t utf8Length_ = 0;
  bool lastWasCr_ = false;
  std::deque<Key> keys_;
};

}  // namespace korvane
