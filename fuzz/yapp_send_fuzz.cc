// SPDX-License-Identifier: GPL-2.0-or-later
// The transfer engine sending a file, with the packet reader taking the
// station's answers from the fuzz input. Checked: every byte the server
// sends parses as a packet, each header names the file and its size, and a
// transfer that ends well delivered exactly the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/yapp_fuzz_transfer.h"

using namespace korvane;
using namespace korvane::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  // The first byte: the file's size, whether reading it fails part way, and
  // whether the engine speaks extended YAPP.
  const uint8_t options = input.Byte();
  const std::string file = FileOfSize(options & 0x07);
  FuzzTransfer run(input, ServerStream::Grammar::kSending);
  if (options & 0x08) run.sim.files.failReadsAfter = kFailAfterBytes;
  if (options & 0x10) run.Extended();
  const sim::TempDir& dir = FuzzPlatform::Dir();
  static std::string written;  // rewriting the same file each run costs more than the run
  if (written != file || !dir.Exists(kFuzzFileName)) {
    dir.Write(kFuzzFileName, file);
    written = file;
  }
  const FileHandle handle = run.sim.files.OpenRead((dir.Path() + kFuzzFileName).c_str());
  Check(handle != kNoFile, "the file to send opens");
  run.engine.SetUpSend(handle, kFuzzFileName, static_cast<int64_t>(file.size()));
  run.Run();

  run.CheckEnd();
  const std::vector<ServerPacket>& sent = run.station.Stream().Packets();
  for (const ServerPacket& packet : sent) {
    if (packet.lead == 0x01) Check(HeaderNames(packet.payload, file.size()), "the header names the file");
  }
  if (run.engine.transfer.result == TransferOk) {
    // From where the station asked to resume, if it did.
    const auto from = static_cast<size_t>(run.engine.transfer.startOffset);
    Check(from <= file.size(), "a resume starts inside the file");
    Check(DataOf(sent) == file.substr(from), "a transfer that ends well delivered the file");
    Check(run.engine.transfer.bytesMoved == static_cast<int64_t>(file.size()), "the byte count is the file's");
  }
  Check(run.engine.transfer.fileHandle == handle, "sending leaves the file to its caller");
  run.sim.files.Close(handle);
  Check(run.sim.files.OpenCount() == 0, "no file stays open");
  return 0;
}
