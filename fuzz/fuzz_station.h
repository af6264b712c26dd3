// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For the fuzz targets: a station whose bytes come from the fuzz input and
// are played in answer to what the server sends.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/server_stream.h"
#include "platform/keyboard.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_station.h"
#include "platform/sim/station_in_front.h"

namespace korvane::fuzzing {

/// One thing the station (or the operator) does, once the server has sent
/// `units` more units (packets or text lines) since the turn before, or
/// sooner, once the server waits for the station.
struct StationTurn {
  enum class Kind { kBytes, kEsc, kDrop };
  Kind kind = Kind::kBytes;
  int units = 0;
  uint64_t delayMs = 0;  // after those units
  std::string bytes;
};

/// Turns as the input writes them, until it ends: a byte W, then for bytes
/// a length byte L and L bytes. W's low nibble is the units to wait for;
/// its high nibble h a delay of h * 2 s (0 to 12), ESC pressed (13), the
/// station dropping the link (14), or a silence of 400 s, longer than any
/// wait of the server, before the bytes (15).
std::vector<StationTurn> ReadTurns(FuzzInput& input);

/// The server waits for the station when it twice finds nothing at the
/// port and looks at the keyboard next, with nothing sent and nothing found
/// between (one such look is also how a step of a download starts). Then,
/// with nothing of the station's on its way, the next turn is played at
/// once: only silence turns make the server wait out its time-outs, and a
/// run spends its time on the protocol. With every turn played and every
/// byte taken, the station hangs up then, for the same reason. The station
/// is the keyboard's way in too, so that it sees the server look there.
class FuzzStation : public sim::StationInFront, public Keyboard {
 public:
  FuzzStation(sim::SimStation& station, sim::SimKeyboard& keyboard, sim::SimClock& clock,
              std::vector<StationTurn> turns, ServerStream::Grammar grammar);

  /// Plays the turns due before the server has sent anything.
  void Begin();
  const ServerStream& Stream() const { return stream_; }
  /// The server speaks extended YAPP, with checksums while *checksums holds.
  void Extended(const bool* checksums) { stream_.Extended(checksums); }
  /// Every station byte the server took, in order.
  const std::string& Taken() const { return taken_; }
  /// How many station bytes the server had taken when it sent each packet.
  const std::vector<size_t>& TakenAtPacket() const { return takenAtPacket_; }

  bool KeyWaiting() override;
  Key ReadKey() override { return keyboard_.ReadKey(); }
  uint16_t Status(uint16_t unit) override;
  uint16_t Receive(uint16_t unit) override;
  void Send(uint16_t unit, uint8_t byte) override;

 private:
  void PlayDueTurns();
  void ServerWaits();

  sim::SimKeyboard& keyboard_;
  sim::SimClock& clock_;
  std::vector<StationTurn> turns_;
  size_t next_ = 0;
  int unitsSinceTurn_ = 0;
  bool foundNothing_ = false;  // the server's last look at the port, unless it sent since
  int idleLooks_ = 0;          // looks at the port, then the keyboard, finding nothing
  uint64_t lastAt_ = 0;
  bool dropped_ = false;
  ServerStream stream_;
  std::string taken_;
  std::vector<size_t> takenAtPacket_;
};

}  // namespace korvane::fuzzing
