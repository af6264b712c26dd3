// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/yapp_fuzz_transfer.h"

#include <string>

#include "fuzz/fuzz_check.h"

namespace korvane::fuzzing {

// Gives both transfer targets their test file, their checks on headers and uploaded data, and the
// steps of one run. Extended, where wanted, comes before Run, and CheckEnd after it, as it reads
// the state the engine ended in. Only the low three bits of the index choose a size; the step of
// 37 is odd, so 256 bytes in a row take every value once.
std::string FileOfSize(int index) {
  static constexpr size_t kSizes[8] = {0, 1, 100, 255, 256, 257, 700, 1500};
  const size_t size = kSizes[index & 7];
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

bool HeaderNames(const std::string& payload, size_t size) {
  std::string sizeText = std::to_string(size);
  // The size is right-aligned in ten columns: 700 becomes seven blanks and "700".
  if (sizeText.size() < 10) sizeText.insert(0, 10 - sizeText.size(), ' ');
  const std::string fields = std::string(kFuzzFileName) + '\0' + sizeText + '\0';
  return payload.compare(0, fields.size(), fields) == 0;
}

bool UploadedData(const std::string& bytes, bool checksums, std::string& data) {
  constexpr uint8_t kStx = 0x02, kEtx = 0x03, kDle = 0x10;
  data.clear();
  size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[at]);
    const auto second = static_cast<uint8_t>(bytes[at + 1]);
    at += 2;
    if (lead == kEtx && second == 0x01) return at == bytes.size();
    if (lead != kStx && lead != kDle) return false;
    // A length byte of 0 means 256 for data, but an empty text packet.
    const size_t length = lead == kStx && second == 0 ? 256 : second;
    const bool summed = lead == kStx && checksums;
    // Checked before the payload or its checksum byte is read, so a packet cut short gives false.
    if (at + length + (summed ? 1 : 0) > bytes.size()) return false;
    if (lead == kStx) data.append(bytes, at, length);
    if (summed) {
      uint8_t sum = 0;
      // The sum wraps at 256: FF and 02 give 01.
      for (size_t i = at; i < at + length; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(bytes[i]));
      if (static_cast<uint8_t>(bytes[at + length]) != sum) return false;
      ++at;
    }
    at += length;
  }
  return false;
}

void FuzzTransfer::Extended() {
  engine.SetExtended(true);
  // The stream gets the flag's address, so it follows a change during the transfer.
  station.Extended(&engine.transfer.checksums);
}

void FuzzTransfer::Run() {
  sim.station.Connect("G4ABC");
  station.Begin();
  engine.RunTransfer();
}

void FuzzTransfer::CheckEnd() {
  const ServerStream& sent = station.Stream();
  Check(sent.Fault().empty(), "every byte sent is part of a packet the server may send");
  // The engine stops sending the moment it finds the station gone, inside a
  // packet too: those bytes would go nowhere.
  Check(sent.AtBoundary() || !sim.station.Connected(), "the transfer ends between packets");
  Check(engine.transfer.state == Start, "the transfer ends in Start");
  const TransferResult result = engine.transfer.result;
  Check(result == TransferOk || result == TransferAborted || result == TransferLinkFailed,
        "the result is one of the three");
}

}  // namespace korvane::fuzzing
