// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_keyboard.h"

#include <algorithm>

namespace korvane::sim {

void SimKeyboard::Press(Key key, uint64_t atMs) {
  // Keep the script in time order; keys at the same time keep their order.
  auto at = std::upper_bound(keys_.begin(), keys_.end(), atMs,
                             [](uint64_t ms, const Timed& t) { return ms < t.atMs; });
  keys_.insert(at, Timed{atMs, key});
  clock_.NoteDue(atMs);
}

void SimKeyboard::Type(const std::string& text, uint64_t atMs) {
  // All characters share one time and carry scan code 0; Press keeps equal times in order, so the
  // text reads back as given.
  for (char c : text) Press({static_cast<uint8_t>(c), 0}, atMs);
}

// The registered callback captures this, so the watch must end with the object.
SimKeyboard::~SimKeyboard() { clock_.Unwatch(this); }

SimKeyboard::SimKeyboard(SimClock& clock) : clock_(clock) {
  clock_.Watch(this, [this] { return keys_.empty() ? SimClock::kNoEvent : keys_.front().atMs; });
}

bool SimKeyboard::KeyWaiting() {
  if (!keys_.empty() && keys_.front().atMs <= clock_.Now()) return true;
  clock_.EmptyLook();
  return false;
}

Key SimKeyboard::ReadKey() {
  if (keys_.empty() || keys_.front().atMs > clock_.Now()) return Key{};
  Key key = keys_.front().key;
  keys_.pop_front();
  return key;
}

}  // namespace korvane::sim
