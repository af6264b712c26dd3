// SPDX-License-Identifier: GPL-2.0-or-later
// A station's first bytes over TCP as the fuzz input, cut into pieces where
// the input says. Checked: the pieces give what the whole gives, the bytes
// used end the line, and a callsign taken is a callsign.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "node/tcp/login_line.h"

using namespace korvane;
using namespace korvane::fuzzing;

namespace {

// Feeds the bytes in pieces; gives how many were used in all.
size_t FeedPieces(LoginLine& login, const std::string& bytes, const std::string& cuts) {
  size_t used = 0, at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    const size_t n = PieceSize(cuts, i, 16, bytes.size() - at);  // empty pieces too
    const size_t took = login.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
    Check(took <= n, "Feed uses no more than it is given");
    used += took;
    if (took < n || login.state() != LoginLine::State::kCollecting) break;
    at += n;
  }
  return used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string cuts = input.Bytes(input.Byte());
  const std::string bytes = input.Rest();

  LoginLine whole;
  const size_t used = whole.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  LoginLine pieces;
  const size_t usedInPieces = FeedPieces(pieces, bytes, cuts);
  Check(pieces.state() == whole.state() && usedInPieces == used, "pieces give what the whole gives");
  Check(pieces.call() == whole.call() && pieces.EndedWithCr() == whole.EndedWithCr(),
        "pieces give the same callsign");

  switch (whole.state()) {
    case LoginLine::State::kCollecting:
      Check(used == bytes.size(), "a line still coming has used every byte");
      break;
    case LoginLine::State::kDone: {
      const char last = bytes[used - 1];
      Check(last == '\r' || last == '\n', "a line ends at CR or LF");
      Check(whole.EndedWithCr() == (last == '\r'), "EndedWithCr tells the line end");
      const StationCall& call = whole.call();
      Check(!call.base.empty() && call.base.size() <= 6 && call.ssid >= 0 && call.ssid <= 15,
            "the callsign is 1 to 6 characters and an SSID 0 to 15");
      for (const char c : call.base) {
        Check((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'), "the callsign is upper-case letters and digits");
      }
      break;
    }
    case LoginLine::State::kBad:
      Check(used <= bytes.size(), "a bad line uses no more than it was given");
      break;
  }
  if (whole.state() != LoginLine::State::kCollecting) {
    Check(whole.Feed(reinterpret_cast<const uint8_t*>("x\r"), 2) == 0, "a finished line takes nothing more");
  }
  return 0;
}
