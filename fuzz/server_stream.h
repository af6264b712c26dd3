// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For the fuzz targets: what the server sends a station, cut into units
// and checked against what it may send. Written from the packet table, not
// from the server's code, so the two can disagree.
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::fuzzing {

/// One YAPP packet: its lead byte, its code or length byte, its payload.
struct ServerPacket {
  uint8_t lead = 0;
  uint8_t second = 0;
  std::string payload;
};

class ServerStream {
 public:
  /// kSending and kReceiving allow only the packets of that side of a
  /// transfer; kSession allows both and, between packets, text lines.
  enum class Grammar { kSending, kReceiving, kSession };
  explicit ServerStream(Grammar grammar) : grammar_(grammar) {}
  /// Extended YAPP: headers may carry the date field, an upload may be
  /// answered with ACK ACK, and while *checksums holds every data packet
  /// ends in the sum of its data bytes, which is checked.
  void Extended(const bool* checksums) { checksums_ = checksums; }

  /// Takes one byte; true when it ends a unit (a packet or a text line).
  bool Take(uint8_t byte);
  /// Nothing half sent: the stream ends between units.
  bool AtBoundary() const { return state_ == State::kBoundary; }
  /// A packet has begun and not ended (a text line may: a station that is
  /// gone is sent nothing more).
  bool InPacket() const { return state_ != State::kBoundary && state_ != State::kText; }
  /// What broke the grammar first; empty while everything parsed.
  const std::string& Fault() const { return fault_; }

  const std::vector<ServerPacket>& Packets() const { return packets_; }
  /// How many packets with this lead and code or length byte came.
  int Count(uint8_t lead, uint8_t second) const;
  /// Units (packets and text lines) so far.
  int Units() const { return units_; }

 private:
  enum class State { kBoundary, kSecond, kPayload, kChecksum, kText };
  bool StartUnit(uint8_t byte);
  bool EndPacket();
  bool Allowed(const ServerPacket& packet) const;
  void Fail(const std::string& what);

  Grammar grammar_;
  const bool* checksums_ = nullptr;
  State state_ = State::kBoundary;
  ServerPacket packet_;
  size_t payloadLeft_ = 0;
  std::vector<ServerPacket> packets_;
  int units_ = 0;
  std::string fault_;
};

/// The file's bytes from the data packets of a download.
std::string DataOf(const std::vector<ServerPacket>& packets);

}  // namespace korvane::fuzzing
