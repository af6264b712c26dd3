// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>

namespace korvane {

// One station between the process that holds the station link (the
// dispatcher, which keeps the one connection to an AGW TNC) and the process
// that serves the station. They share a SOCK_SEQPACKET socket pair, so every
// message arrives whole and alone.
//
// Station's process -> dispatcher: each message is one packet for the
// station, at most the link's packet length, no type byte; the dispatcher
// sends it as one data frame. End of file (shutdown or exit) means "send
// what is queued, then disconnect the station".
//
// Dispatcher -> station's process: the first byte gives the kind.
//   kRelayData    the station's bytes follow (one frame's worth)
//   kRelayCredit  room for more packets: one byte follows with how many
//                 (1 to 255); alone, room for one
// End of file means the station is gone.
//
// The station's process starts with one credit and spends one per packet;
// the dispatcher tops its credits up to the room in the station's window,
// all in one message. So the process sees the link writable exactly while
// its station's window has room, a cancel or the end of a transfer never
// waits behind minutes of queued air time, and a window acknowledged at
// once is one wake-up on each side.

constexpr uint8_t kRelayData = 'd';
constexpr uint8_t kRelayCredit = 'w';
constexpr size_t kRelayFirstCredits = 1;
/// The most credits one message gives.
constexpr size_t kRelayMostCredits = 255;
/// The largest message either way: a kind byte and a frame of the largest
/// paclen or data frame a TNC gives.
constexpr size_t kRelayMaxMessage = 1 + 4096;

}  // namespace korvane
