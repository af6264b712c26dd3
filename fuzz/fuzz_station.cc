// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/fuzz_station.h"

#include <algorithm>
#include <utility>

namespace korvane::fuzzing {
namespace {

constexpr uint64_t kAnswerMs = 1;
constexpr uint64_t kDelayStepMs = 2000;
constexpr uint64_t kSilenceMs = 400000;
constexpr int kEscTurn = 13, kDropTurn = 14, kSilenceTurn = 15;

}  // namespace

std::vector<StationTurn> ReadTurns(FuzzInput& input) {
  std::vector<StationTurn> turns;
  while (!input.Empty()) {
    const uint8_t w = input.Byte();
    StationTurn turn;
    turn.units = w & 0x0F;
    const int high = w >> 4;
    if (high == kEscTurn) {
      turn.kind = StationTurn::Kind::kEsc;
    } else if (high == kDropTurn) {
      turn.kind = StationTurn::Kind::kDrop;
    } else {
      turn.delayMs = high == kSilenceTurn ? kSilenceMs : static_cast<uint64_t>(high) * kDelayStepMs;
      turn.bytes = input.Bytes(input.Byte());
    }
    turns.push_back(std::move(turn));
  }
  return turns;
}

FuzzStation::FuzzStation(sim::SimStation& station, sim::SimKeyboard& keyboard, sim::SimClock& clock,
                         std::vector<StationTurn> turns, ServerStream::Grammar grammar)
    : StationInFront(station),
      keyboard_(keyboard),
      clock_(clock),
      turns_(std::move(turns)),
      stream_(grammar) {}

void FuzzStation::Begin() { PlayDueTurns(); }

uint16_t FuzzStation::Status(uint16_t unit) {
  const uint16_t status = station_.Status(unit);
  if (unit != 0) return status;
  foundNothing_ = (status & kStatusByteWaiting) == 0;
  if (!foundNothing_) idleLooks_ = 0;
  return status;
}

bool FuzzStation::KeyWaiting() {
  if (foundNothing_ && ++idleLooks_ >= 2) {
    idleLooks_ = 0;
    ServerWaits();
  }
  foundNothing_ = false;
  return keyboard_.KeyWaiting();
}

void FuzzStation::ServerWaits() {
  if (dropped_ || station_.Unread() != 0) return;
  if (next_ == turns_.size()) {
    station_.Drop(clock_.Now());
    dropped_ = true;
    return;
  }
  unitsSinceTurn_ = turns_[next_].units;  // waited for long enough
  PlayDueTurns();
}

uint16_t FuzzStation::Receive(uint16_t unit) {
  const size_t before = station_.Unread();
  const uint16_t byte = station_.Receive(unit);
  if (unit == 0 && station_.Unread() < before) taken_.push_back(static_cast<char>(byte & 0xFF));
  return byte;
}

void FuzzStation::Send(uint16_t unit, uint8_t byte) {
  // TNC command lines are the node's, not the station's.
  const bool toStation = unit == 0 && !station_.InCommandMode();
  station_.Send(unit, byte);
  if (unit == 0) {
    foundNothing_ = false;
    idleLooks_ = 0;
  }
  if (!toStation || !stream_.Take(byte)) return;
  if (stream_.Packets().size() > takenAtPacket_.size()) takenAtPacket_.push_back(taken_.size());
  ++unitsSinceTurn_;
  PlayDueTurns();
}

void FuzzStation::PlayDueTurns() {
  while (!dropped_ && next_ < turns_.size() && unitsSinceTurn_ >= turns_[next_].units) {
    const StationTurn& turn = turns_[next_++];
    unitsSinceTurn_ = 0;
    // A station answers a moment after the server's unit, never inside it
    // (the server drops what comes while it sends a text); turns keep their
    // order: a delay counts from the turn before when that is later.
    const uint64_t at = std::max(clock_.Now() + kAnswerMs, lastAt_) + turn.delayMs;
    lastAt_ = at;
    switch (turn.kind) {
      case StationTurn::Kind::kBytes:
        station_.Deliver(turn.bytes, at);
        break;
      case StationTurn::Kind::kEsc:
        keyboard_.PressEsc(at);
        break;
      case StationTurn::Kind::kDrop:
        // After the bytes before it: a link drops behind what it carried.
        station_.Drop(std::max(at, lastAt_ + 1));
        dropped_ = true;
        break;
    }
  }
}

}  // namespace korvane::fuzzing
