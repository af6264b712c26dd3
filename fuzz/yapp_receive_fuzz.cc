// SPDX-License-Identifier: GPL-2.0-or-later
// The transfer engine receiving a file, with the packet reader taking the
// station's packets from the fuzz input. Checked: every byte the server
// sends parses as a packet, and a transfer that ends well stored exactly
// the data the station sent, in a closed file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/yapp_fuzz_transfer.h"

using namespace korvane;
using namespace korvane::fuzzing;

namespace {

// The index of the only packet among the server's with that lead and one
// of these codes; -1 when there is none or several.
int OnlyOne(const std::vector<ServerPacket>& packets, uint8_t lead, std::initializer_list<uint8_t> codes) {
  int found = -1;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].lead != lead || std::find(codes.begin(), codes.end(), packets[i].second) == codes.end()) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  // The first byte: the free space, faults of writing and closing, and
  // whether the engine speaks extended YAPP.
  const uint8_t options = input.Byte();
  static constexpr int64_t kFreeSpace[4] = {-1, 0, 500, int64_t{1} << 40};
  FuzzTransfer run(input, ServerStream::Grammar::kReceiving);
  sim::SimFiles& files = run.sim.files;
  files.freeSpace = kFreeSpace[options & 0x03];
  if (options & 0x04) files.failWritesAfter = kFailAfterBytes;
  files.failCloses = (options & 0x08) != 0;
  if (options & 0x10) run.Extended();
  const sim::TempDir& dir = FuzzPlatform::Dir();
  const std::string path = dir.Path() + kFuzzFileName;
  const FileHandle handle = files.Create(path.c_str());
  Check(handle != kNoFile, "the file to receive is created");
  Check(run.engine.SetUpReceive(handle, kFuzzFileName, dir.Path().c_str()), "the upload is set up");
  run.Run();

  run.CheckEnd();
  const TransferContext& transfer = run.engine.transfer;
  if (transfer.result == TransferOk) {
    Check(transfer.fileHandle == kNoFile, "a file received whole is closed");
    const std::vector<ServerPacket>& sent = run.station.Stream().Packets();
    // ACK 02 accepts a header; ACK ACK accepts it with checksums.
    const int accepted = OnlyOne(sent, kAck, {0x02, kAck});
    const int ended = OnlyOne(sent, kAck, {0x03});
    Check(accepted >= 0 && ended > accepted, "one header accepted, one end of file acknowledged");
    const size_t from = run.station.TakenAtPacket()[static_cast<size_t>(accepted)];
    const size_t to = run.station.TakenAtPacket()[static_cast<size_t>(ended)];
    std::string uploaded;
    Check(UploadedData(run.station.Taken().substr(from, to - from), transfer.checksums, uploaded),
          "only data and text came between the header and the end of file");
    Check(dir.ReadFile(kFuzzFileName) == uploaded, "the file holds what the station sent");
  }
  if (transfer.fileHandle != kNoFile) files.Close(transfer.fileHandle);
  Check(files.OpenCount() == 0, "no file stays open");
  std::remove(path.c_str());  // the next run creates it anew
  return 0;
}
