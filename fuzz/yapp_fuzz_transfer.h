// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For the transfer fuzz targets: one transfer against a fuzzed station, and
// the file it sends or receives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/transfer_window.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_platform.h"
#include "fuzz/fuzz_station.h"
#include "link/link.h"
#include "yapp/transfer_engine.h"

namespace korvane::fuzzing {

constexpr const char* kFuzzFileName = "DATA.BIN";
/// Where a fault, once chosen, strikes: inside the second data packet.
constexpr int64_t kFailAfterBytes = 300;

/// A file of one of eight sizes around the packet boundaries (index 0 to 7);
/// every byte value turns up, the protocol's control bytes among them.
std::string FileOfSize(int index);

/// A header payload names kFuzzFileName and gives size as its size text
/// (the date field that extended YAPP may add after them aside).
bool HeaderNames(const std::string& payload, size_t size);

/// The data an uploading station sent in bytes that the server took while
/// storing the file: the payloads of its data packets, in order. False when
/// the bytes hold anything but whole data and text packets and the end of
/// file as the last one, or, with checksums, a data packet whose checksum
/// byte is not the sum of its data.
bool UploadedData(const std::string& bytes, bool checksums, std::string& data);

/// The platform, the station playing the rest of the input, and the engine.
struct FuzzTransfer {
  FuzzTransfer(FuzzInput& input, ServerStream::Grammar grammar)
      : station(sim.station, sim.keyboard, sim.clock, ReadTurns(input), grammar) {}
  /// The transfer speaks extended YAPP: dates, checksums, resume.
  void Extended();
  /// Connects the station and runs the transfer set up in engine.
  void Run();
  /// What holds at the end of every transfer: the server sent whole packets
  /// that it may send (to a station still there), and the engine is back in
  /// Start with a result.
  void CheckEnd();

  FuzzPlatform sim;
  FuzzStation station;
  Link link{station, station, sim.screen};
  TransferWindow window{sim.screen};
  TransferEngine engine{link, sim.files, sim.clock, window, 1};
};

}  // namespace korvane::fuzzing
