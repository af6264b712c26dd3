// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/read_user_line.h"

namespace korvane {
namespace {

constexpr int kCr = '\r';
constexpr int kLf = '\n';
constexpr int kBackspace = '\b';

constexpr int kNothing = -1000;

// The station's bytes come first; a local key only when the port has none.
// kNothing when neither had anything.
int TakeCharacter(Link& link, int16_t port) {
  const int c = link.PortReadByte(port);
  if (c >= 0) return c;
  const int key = link.ReadLocalKey();
  return key != 0 ? key : kNothing;
}

}  // namespace

int ReadUserLine(Link& link, Clock& clock, Screen& screen, int16_t port, char* line) {
  int count = 0;
  int last = 0;
  line[0] = '\0';
  uint32_t started = clock.Ticks();
  while (last != kCr && count < kCommandLineMax) {
    // Unsigned difference: right across a wrap of the tick count too.
    if (clock.Ticks() - started > kInactivityTicks) return 1;
    char callsign[kCallsignMax + 1];
    if (link.QueryConnection(callsign, port) == 0) {
      link.linkLost = true;
      return 1;
    }
    int c = TakeCharacter(link, port);
    if (c == kNothing) {
      // Nothing came: wait for something, at the latest until the limit.
      clock.Idle(started + kInactivityTicks + 1);
      continue;
    }
    if (c == kLf) c = kCr;
    // Nothing, a NUL or a key without ASCII code (Alt-X): dropped, and the
    // timer runs on.
    if (c <= 0) continue;
    last = c;
    if (c == kCr) {
      // The screen starts a new line; CR alone would overwrite this one.
      link.Echo('\r');
    } else {
      if (c == kBackspace) {
        if (count > 0) --count;
      } else {
        line[count++] = static_cast<char>(c);
      }
      line[count] = '\0';
      screen.Put(static_cast<uint8_t>(c));
    }
    started = clock.Ticks();
  }
  return 0;
}

}  // namespace korvane
