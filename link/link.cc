// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/link.h"

#include <cstdio>

namespace korvane {

// Carries bytes, texts and queries between the server and a node's port. The slow paths here run
// when the inline methods find the port's buffers used up; each takes the buffers again after its
// last node call, so the next bytes can pass without one. A port without buffers gets the empty
// noBuffers_, which sends every byte back to the slow path.
void Link::UseBuffers(int16_t port) {
  PortBuffers* buffers = node_.Buffers(Unit(port));
  buffers_ = buffers != nullptr ? buffers : &noBuffers_;
  buffersPort_ = buffers != nullptr ? port : 0;
}

int Link::PortDataReadySlow(int16_t port) {
  const int ready = node_.Status(Unit(port)) & kStatusByteWaiting;
  UseBuffers(port);
  return ready;
}

int Link::PortReadByteSlow(int16_t port) {
  if ((node_.Status(Unit(port)) & kStatusByteWaiting) == 0) {
    UseBuffers(port);
    return -1;
  }
  // The mask keeps a byte FFh at 255, apart from the -1 for nothing waiting.
  const int byte = node_.Receive(Unit(port)) & 0xFF;
  UseBuffers(port);
  return byte;
}

void Link::PortWriteByteSlow(int16_t port, uint8_t byte) {
  // Both bits must show in the same reading; one now and the other later does not count.
  constexpr uint16_t kBoth = kStatusCanTake | kStatusCanTakeToo;
  // The status is read anew on every pass: the port may be busy for a while.
  while ((node_.Status(Unit(port)) & kBoth) != kBoth) {
  }
  node_.Send(Unit(port), byte);
  UseBuffers(port);
}

void Link::PortCommandMode(int16_t port) { node_.CommandMode(Unit(port)); }

void Link::Echo(uint8_t byte) {
  screen_.Put(byte);
  if (byte == '\r') screen_.Put('\n');
}

int Link::SendText(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<uint8_t>(*p);
    PortWriteByte(portNumber_, byte);
    Echo(byte);
  }
  // Node answers and whatever the station typed meanwhile only show locally.
  while ((node_.Status(Unit(portNumber_)) & kStatusByteWaiting) != 0) {
    Echo(static_cast<uint8_t>(node_.Receive(Unit(portNumber_)) & 0xFF));
  }
  return 0;
}

int Link::SendToUser(const char* text) {
  if (StationGone(portNumber_)) return 1;
  SendText(text);
  return 0;
}

bool Link::StationGone(int16_t port) {
  char callsign[kCallsignMax + 1];
  // Only ever set here: a station that comes back leaves it true until a caller clears it.
  if (QueryConnection(callsign, port) == 0) linkLost = true;
  return linkLost;
}

namespace {

// Six shifted characters padded with shifted blanks; the length taken.
int CallsignOf(const ConnectionInfo& info, char* callsign) {
  int length = 0;
  for (int i = 0; i < kCallsignMax; ++i) {
    // The address holds each character shifted left by one: 8Eh is 'G' (47h).
    const char c = static_cast<char>(info.address[i] >> 1);
    if (c == ' ') break;
    callsign[length++] = c;
  }
  callsign[length] = '\0';
  return length;
}

}  // namespace

int Link::QueryConnection(char* callsign, int16_t port) {
  callsign[0] = '\0';
  const ConnectionInfo info = node_.QueryConnection(Unit(port));
  // SI alone tells whether there is an answer; AX may still be 0 with the callsign filled in.
  if (info.si == 0) return 0;
  CallsignOf(info, callsign);
  return info.ax;
}

int Link::QueryStation(char* station, int16_t port) {
  station[0] = '\0';
  const ConnectionInfo info = node_.QueryConnection(Unit(port));
  if (info.si == 0) return 0;
  const int length = CallsignOf(info, station);
  // The SSID sits in bits 1 to 4 of the seventh byte.
  const int ssid = (info.address[6] >> 1) & 0x0F;
  // After six characters four bytes are left, just enough for "-15" and its zero.
  if (ssid != 0) std::snprintf(station + length, kStationCallMax + 1 - static_cast<size_t>(length), "-%d", ssid);
  return info.ax;
}

void Link::RequestBye(int16_t port) { node_.RequestBye(Unit(port)); }

int Link::ReadLocalKey() {
  if (!keyboard_.KeyWaiting()) return 0;
  const Key key = keyboard_.ReadKey();
  // The minus keeps keys without an ASCII code apart from characters.
  return key.ascii != 0 ? key.ascii : -static_cast<int>(key.scan);
}

}  // namespace korvane
