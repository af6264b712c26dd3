#pragma once
// For the fuzz targets: a station whose bytes come from the fuzz input and
// are played in answer to what the server sends.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/server_stream.h"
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

/// The server waits for the station when it looks at the port twice with
/// nothing there and sends nothing between. Then, with nothing of the
/// station's on its way, the next turn is played at once: only silence turns
/// make the server wait out its time-outs, and a run spends its time on the
/// protocol. Once every turn is played and the server has taken every byte,
/// the station hangs up at the server's next look, for the same reason.
class FuzzStation : public sim::StationInFront {
 public:
  FuzzStation(sim::SimStation& station, sim::SimKeyboard& keyboard, sim::SimClock& clock,
              std::vector<StationTurn> turns, ServerStream::Grammar grammar);

  /// Plays the turns due before the server has sent anything.
  void Begin();
  const ServerStream& Stream() const { return stream_; }
  /// Every station byte the server took, in order.
  const std::string& Taken() const { return taken_; }
  /// How many station bytes the server had taken when it sent each packet.
  const std::vector<size_t>& TakenAtPacket() const { return takenAtPacket_; }

  uint16_t Status(uint16_t unit) override;
  uint16_t Receive(uint16_t unit) override;
  void Send(uint16_t unit, uint8_t byte) override;

 private:
  void PlayDueTurns();

  sim::SimKeyboard& keyboard_;
  sim::SimClock& clock_;
  std::vector<StationTurn> turns_;
  size_t next_ = 0;
  int unitsSinceTurn_ = 0;
  int emptyLooks_ = 0;  // since the server last sent or found a byte
  uint64_t lastAt_ = 0;
  bool dropped_ = false;
  ServerStream stream_;
  std::string taken_;
  std::vector<size_t> takenAtPacket_;
};

}  // namespace korvane::fuzzing
