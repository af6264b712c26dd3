// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_station.h"
#include "platform/sim/station_in_front.h"

namespace korvane::testing {

/// A conversation with the server, one turn a line:
///
///   server  ENQ 01                 the server sends these bytes next
///   station ACK 01                 the station sends these, once the server
///                                  has sent everything written above
///   key     ESC                    the operator presses these keys then
///   stop                           the server is asked to stop then (a signal)
///   # a comment
///
/// Bytes are control names (NUL SOH STX ETX EOT ENQ ACK BEL BS DLE NAK CAN
/// ESC), two hex digits, 'quoted text', data(offset,count) for bytes of
/// the scenario's file, or sum(offset,count) for their YAPP-C checksum byte. A station turn with nothing above it is due at once.
struct Turn {
  enum Who { kServer, kStation, kKey, kStop } who;
  std::string bytes;
};

/// The turns of a transcript; error says what could not be read, if anything.
struct Transcript {
  std::vector<Turn> turns;
  std::string error;
  /// Everything the server sends, in order.
  std::string ServerBytes() const;
};
Transcript ParseTranscript(const std::string& text, const std::string& fileBytes);

/// The bytes of a transcript line's byte part alone ("STX 01 'A'"); empty,
/// with error set, when it cannot be read.
std::string Bytes(const std::string& notation, std::string* error = nullptr,
                  const std::string& fileBytes = std::string());

/// Bytes as a transcript writes them, for readable failures: hex and 'text'.
std::string Escaped(const std::string& bytes);

/// The bytes of a scenario's file of the given size: every value turns up,
/// the control bytes of the protocol among them.
std::string FileBytes(size_t size);

/// A node whose station follows a transcript: it forwards every call to the
/// simulated station and, whenever the server has sent all that the
/// transcript has it send before the next station or key turn, plays that
/// turn. Once the server strays from the transcript the station falls silent.
class TranscriptStation : public sim::StationInFront {
 public:
  TranscriptStation(sim::SimStation& station, sim::SimKeyboard& keyboard, sim::SimClock& clock,
                    const Transcript& transcript);

  /// Plays the turns that come before anything the server sends.
  void Begin();
  /// Every turn was played and the server sent nothing else.
  bool Finished() const;
  /// Virtual time of each byte the server sent.
  const std::vector<uint64_t>& SendTimes() const { return sendTimes_; }

  void Send(uint16_t unit, uint8_t byte) override;

 private:
  void PlayDueTurns();

  sim::SimKeyboard& keyboard_;
  sim::SimClock& clock_;
  std::vector<Turn> turns_;
  std::string expected_;
  size_t next_ = 0;
  size_t expectedSoFar_ = 0;  // server bytes of the turns before next_
  bool strayed_ = false;
  std::vector<uint64_t> sendTimes_;
};

}  // namespace korvane::testing
