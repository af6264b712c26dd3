// SPDX-License-Identifier: GPL-2.0-or-later
// A whole session on real temporary areas, the station's lines and YAPP
// packets from the fuzz input. Checked: the session ends and has the node
// disconnect the station, every byte sent to the station parses, no file or
// descriptor stays open, nothing outside the upload area changes, and every
// file left there was received whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_platform.h"
#include "fuzz/fuzz_station.h"
#include "fuzz/session_fuzz_areas.h"
#include "link/link.h"
#include "config/server_config.h"
#include "session/session.h"

using namespace korvane;
using namespace korvane::fuzzing;

namespace {

// The areas are written once; each run leaves them as it found them.
struct Areas {
  Areas() : config(FuzzAreas(FuzzPlatform::Dir())), files(Snapshot(FuzzPlatform::Dir())) {}
  ServerConfig config;
  AreaSnapshot files;
};

// How often text occurs in bytes (an upper bound on the packets it spells).
int Occurrences(const std::string& bytes, const std::string& text) {
  int count = 0;
  for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Areas areas;
  const sim::TempDir& dir = FuzzPlatform::Dir();
  FuzzInput input(data, size);
  // The first byte: faults of the file services, and extended YAPP.
  const uint8_t options = input.Byte();
  const int descriptors = sim::OpenDescriptors();
  {
    FuzzPlatform sim;
    if (options & 0x01) sim.files.failWritesAfter = 300;
    if (options & 0x02) sim.files.failReadsAfter = 300;
    sim.files.failCloses = (options & 0x04) != 0;
    sim.files.failCreates = (options & 0x08) != 0;
    if (options & 0x10) sim.files.freeSpace = 500;
    ServerConfig config = areas.config;
    // Extended YAPP's checksum bytes are not told apart from the stream, so
    // only the checks on files and on the end hold for it; the data of a
    // broken upload stay in a hidden file then, for resume.
    config.yapp.extended = (options & 0x20) != 0;

    FuzzStation station(sim.station, sim.keyboard, sim.clock, ReadTurns(input),
                        ServerStream::Grammar::kSession);
    Link link(station, station, sim.screen);
    link.SetPortNumber(config.portNumber);
    Platform platform{station, sim.files, station, sim.clock, sim.screen, sim.clock};
    sim.station.Connect("G4ABC");
    station.Begin();
    Session(platform, link, config, dir.Path().c_str()).RunSession("G4ABC");

    const ServerStream& sent = station.Stream();
    if (!config.yapp.extended) {
      Check(sent.Fault().empty(), "every packet sent is one the server may send");
      Check(!sent.InPacket() || !sim.station.Connected(), "no packet is left half sent to a station still there");
    }
    Check(!sim.station.Commands().empty() && sim.station.Commands().back() == "D\r",
          "the node is told to disconnect the station at the end");
    Check(sim.files.OpenCount() == 0, "no file stays open");
    const AreaChanges changes = Compare(areas.files, Snapshot(dir));
    Check(changes.changed == 0, "no file that was there is changed or removed");
    Check(changes.strays == 0, "new files appear only in areas that take uploads");
    const int acknowledged = config.yapp.extended ? Occurrences(sim.station.Sent(), "\x06\x03")
                                                  : sent.Count(0x06, 0x03);
    Check(static_cast<int>(changes.uploaded.size()) <= acknowledged,
          "every file left by an upload had its end of file acknowledged");
    if (!config.yapp.extended) {
      for (const std::string& name : changes.hidden) std::fprintf(stderr, "hidden file left: %s\n", name.c_str());
      Check(changes.hidden.empty(), "no upload's hidden file is left behind");
    }
    for (const std::string& name : changes.uploaded) std::remove((dir.Path() + name).c_str());
    for (const std::string& name : changes.hidden) std::remove((dir.Path() + name).c_str());
  }
  Check(sim::OpenDescriptors() == descriptors, "no descriptor stays open");
  return 0;
}
