// SPDX-License-Identifier: GPL-2.0-or-later
// A byte stream from an AGW TNC as the fuzz input, cut into reads where
// the input says. Checked: the reads give the frames the whole gives, the
// reader never holds more than one frame's worth, and every frame encodes
// back to the bytes it came from (callsign fields read up to their NUL).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "node/agw/agw_frame.h"

using namespace korvane;
using namespace korvane::fuzzing;

namespace {

struct Frames {
  std::vector<AgwFrame> frames;
  bool broken = false;
};

// Takes every frame there is after a read.
void TakeFrames(AgwFrameReader& reader, Frames& out) {
  AgwFrame frame;
  AgwFrameReader::Result result;
  while (!out.broken && (result = reader.Next(frame)) == AgwFrameReader::Result::kFrame) {
    out.frames.push_back(frame);
  }
  if (result == AgwFrameReader::Result::kBroken) out.broken = true;
}

Frames ReadInPieces(const std::string& bytes, const std::string& cuts) {
  AgwFrameReader reader;
  Frames out;
  size_t at = 0;
  for (size_t i = 0; at < bytes.size() && !out.broken; ++i) {
    const size_t n = 1 + PieceSize(cuts, i, 64, bytes.size() - at - 1);
    reader.Feed(bytes.data() + at, n);
    at += n;
    TakeFrames(reader, out);
    if (!out.broken) {
      Check(reader.Pending() < kAgwHeaderSize + kAgwMaxDataLen, "the reader holds less than a frame");
    }
  }
  return out;
}

// The header a frame's fields give, compared field by field with the
// header it was read from (callsign fields only up to their first NUL).
void CheckEncodes(const AgwFrame& frame, const std::string& header) {
  const std::string again = EncodeAgwFrame(frame);
  Check(again.size() == kAgwHeaderSize + frame.data.size(), "a frame encodes to header and data");
  for (size_t i : {0, 4, 6, 28, 29, 30, 31}) Check(again[i] == header[i], "port, kind, PID and length encode back");
  for (size_t field : {8, 18}) {
    const std::string call = field == 8 ? frame.callFrom : frame.callTo;
    Check(call.size() <= kAgwCallField, "a callsign keeps to its field");
    Check(header.compare(field, call.size(), call) == 0, "a callsign is the start of its field");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string cuts = input.Bytes(input.Byte());
  const std::string bytes = input.Rest();

  AgwFrameReader whole;
  Frames all;
  whole.Feed(bytes.data(), bytes.size());
  TakeFrames(whole, all);
  const Frames pieces = ReadInPieces(bytes, cuts);
  Check(pieces.broken == all.broken, "reads in pieces find the same broken stream");
  Check(pieces.frames == all.frames, "reads in pieces give the same frames");

  size_t at = 0;
  for (const AgwFrame& frame : all.frames) {
    CheckEncodes(frame, bytes.substr(at, kAgwHeaderSize));
    Check(bytes.compare(at + kAgwHeaderSize, frame.data.size(), frame.data) == 0, "the data are the bytes after the header");
    at += kAgwHeaderSize + frame.data.size();
  }
  if (!all.broken) Check(whole.Pending() == bytes.size() - at, "what is left is pending");
  return 0;
}
