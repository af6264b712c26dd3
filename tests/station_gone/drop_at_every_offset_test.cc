// SPDX-License-Identifier: GPL-2.0-or-later
// A station that drops its link at any byte of a download or an upload is
// let go at once: the transfer ends, nothing more is sent, no partial file
// and no open file remain, and the next station is served within 2 s.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "main/server.h"
#include "platform/sim/sim_platform.h"
#include "tests/station_gone/dropping_station.h"

namespace korvane {
namespace {

using sim::EntriesIn;
using sim::OpenDescriptors;

constexpr size_t kFileSize = 700;
constexpr uint64_t kNextStationMs = 2000;
// A packet in flight when the link drops is still handed to the node.
constexpr int kLongestPacket = 258;

// File data without an ACK 04 in it, so that the station can tell the end.
std::string Letters(size_t size) {
  std::string bytes(size, ' ');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

enum class Direction { kDownload, kUpload };

// The whole server on the simulated platform, one station that drops and
// one that calls next.
struct DropRun {
  explicit DropRun(uint64_t dropAfter) {
    area = sim.dir.Path() + "area/";
    ::mkdir(area.c_str(), 0755);
    sim.dir.Write("korvane.cfg", "1\r\n10\r\nKorvane Test\r\nA," + area +
                                     ",Files,Y,Y\r\n*\r\nkorvane>\r\n");
    station.prompt = "\rkorvane>\r";
    station.dropAfter = dropAfter;
    sim.station.Connect("G4ABC");
  }

  void Run(Direction direction) {
    if (direction == Direction::kDownload) {
      sim.dir.Write("area/DATA.BIN", data);
      station.TypeDownload("D A DATA.BIN");
    } else {
      station.TypeUpload("U A UP.BIN", "UP.BIN", data);
    }
    station.Type("B");
    const int before = OpenDescriptors();
    exitCode = RunServer(Platform{station, sim.files, sim.keyboard, sim.clock, sim.screen, sim.clock},
                         (sim.dir.Path() + "korvane").c_str());
    descriptorsLeft = OpenDescriptors() - before;
  }

  sim::SimPlatform sim;
  DroppingStation station{sim.station, sim.clock, sim.keyboard};
  std::string area;
  std::string data = Letters(kFileSize);
  int exitCode = -1;
  int descriptorsLeft = -1;
};

// The bytes of the whole transfer, from a run in which nothing drops.
uint64_t TransferLength(Direction direction) {
  DropRun run(DroppingStation::kNever);
  run.Run(direction);
  return run.station.counted;
}

class DropAtEveryOffset : public ::testing::TestWithParam<Direction> {};

TEST_P(DropAtEveryOffset, EndsTheTransferAtOnceLeavesNothingAndServesTheNextStation) {
  const Direction direction = GetParam();
  const uint64_t length = TransferLength(direction);
  ASSERT_GT(length, kFileSize);
  for (uint64_t offset = 0; offset <= length; ++offset) {
    SCOPED_TRACE("dropped after byte " + std::to_string(offset) + " of " + std::to_string(length));
    DropRun run(offset);
    run.Run(direction);
    const DroppingStation& station = run.station;
    ASSERT_TRUE(station.dropped);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(station.packetsAfterDrop, 0) << "a packet was begun for a station that is gone";
    EXPECT_LT(station.sentAfterDrop, kLongestPacket);
    EXPECT_EQ(run.sim.files.OpenCount(), 0);
    EXPECT_EQ(run.descriptorsLeft, 0);
    ASSERT_NE(station.firstDisconnectAtMs, DroppingStation::kNever) << "the session did not end";
    EXPECT_LE(station.firstDisconnectAtMs - station.droppedAtMs, kNextStationMs);
    ASSERT_NE(station.nextServedAtMs, DroppingStation::kNever) << "the next station was not served";
    EXPECT_LE(station.nextServedAtMs - station.droppedAtMs, kNextStationMs);
    EXPECT_EQ(station.LinesLeft(), 0u) << "the next station got no prompt";
    if (direction == Direction::kDownload) {
      EXPECT_EQ(EntriesIn(run.area), 1);
      EXPECT_EQ(run.sim.dir.ReadFile("area/DATA.BIN"), run.data);
    } else if (offset + 2 >= length) {
      // The EOT 01 came whole: the file was complete and is kept.
      EXPECT_EQ(EntriesIn(run.area), 1);
      EXPECT_EQ(run.sim.dir.ReadFile("area/UP.BIN"), run.data);
    } else {
      EXPECT_EQ(EntriesIn(run.area), 0) << "a partial upload remains";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StationGone, DropAtEveryOffset,
                         ::testing::Values(Direction::kDownload, Direction::kUpload),
                         [](const auto& info) {
                           return info.param == Direction::kDownload ? "Download" : "Upload";
                         });

}  // namespace
}  // namespace korvane
