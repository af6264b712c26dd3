// The transfer engine receiving a file, with the packet reader taking the
// station's packets from the fuzz input. Checked: every byte the server
// sends parses as a packet, and a transfer that ends well stored exactly
// the data the station sent, in a closed file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/yapp_fuzz_transfer.h"

using namespace korvane;
using namespace korvane::fuzzing;

namespace {

constexpr uint8_t kAck = 0x06;

// The index of the only packet ACK code; -1 when there is none or several.
int OnlyAck(const std::vector<ServerPacket>& packets, uint8_t code) {
  int found = -1;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].lead != kAck || packets[i].second != code) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  // The first byte: the free space, and faults of writing and closing.
  const uint8_t options = input.Byte();
  static constexpr int64_t kFreeSpace[4] = {-1, 0, 500, int64_t{1} << 40};
  FuzzTransfer run(input, ServerStream::Grammar::kReceiving);
  sim::SimFiles& files = run.sim.files;
  files.freeSpace = kFreeSpace[options & 0x03];
  if (options & 0x04) files.failWritesAfter = kFailAfterBytes;
  files.failCloses = (options & 0x08) != 0;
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
    const int accepted = OnlyAck(sent, 0x02);
    const int ended = OnlyAck(sent, 0x03);
    Check(accepted >= 0 && ended > accepted, "one header accepted, one end of file acknowledged");
    const size_t from = run.station.TakenAtPacket()[static_cast<size_t>(accepted)];
    const size_t to = run.station.TakenAtPacket()[static_cast<size_t>(ended)];
    std::string uploaded;
    Check(UploadedData(run.station.Taken().substr(from, to - from), uploaded),
          "only data and text came between the header and the end of file");
    Check(dir.ReadFile(kFuzzFileName) == uploaded, "the file holds what the station sent");
  }
  if (transfer.fileHandle != kNoFile) files.Close(transfer.fileHandle);
  Check(files.OpenCount() == 0, "no file stays open");
  std::remove(path.c_str());  // the next run creates it anew
  return 0;
}
