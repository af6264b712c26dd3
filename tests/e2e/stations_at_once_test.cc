// SPDX-License-Identifier: GPL-2.0-or-later
// stations = 4: several stations served at once by the real server over TCP.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

// Runs a real server with four station slots and drives it over TCP, either with sockets the test
// reads and writes itself or with station client processes that exit with a code. The tests start
// with the same setup, then fill slots, disturb or end some sessions and check what the others
// still get. Those that act in mid-transfer first poll the upload directory until enough bytes are
// there, since acting sooner would test nothing. Results are read from exit codes, stored files
// and the server's output.
constexpr int kStations = 4;
constexpr int kWaitMs = 60000;

// The i / 251 term keeps 256-byte blocks from being alike: with seed 0, byte 0 is 0 but byte 256
// is (1792 + 1) & 0xFF = 1, so a lost or repeated block shows. Seeds that differ modulo 256 give
// different bytes at every offset, so swapped files show too.
std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251 + static_cast<size_t>(seed)) & 0xFF);
  return bytes;
}

// The bytes in the regular files of a directory, hidden ones included.
uintmax_t BytesIn(const std::string& dir, size_t& files) {
  // A directory that cannot be opened counts as empty, with total 0 and files 0, so polling
  // callers simply try again.
  uintmax_t total = 0;
  files = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    if (!entry.is_regular_file(ignored)) continue;
    ++files;
    total += entry.file_size(ignored);
  }
  return total;
}

TEST(StationsKeyboard, EscOffATerminalCancelsEveryTransferAndLeavesTheOthersBe) {
  E2eServer server;
  server.WriteStandardFiles();
  server.extraNodeLines = {"stations = " + std::to_string(kStations)};
  server.awaitRegistration = false;
  int keyboard = -1;
  std::string error;
  ASSERT_TRUE(server.StartWithKeyboardPipe(error, keyboard)) << error;
  WriteFileBytes(server.root + "/UP.BIN", Pattern(1 << 20, 7));
  ChildProcess uploads[2];
  for (int i = 0; i < 2; ++i) {
    // The packet delay stretches each 1 MiB upload so that it is still running when ESC is written
    // below.
    ASSERT_TRUE(server.StartStation(uploads[i],
                                    {"--packet-delay", "20", server.address(), "G4UP" + std::to_string(i),
                                     "put:U:" + server.root + "/UP.BIN:UP" + std::to_string(i) + ".BIN", "bye"},
                                    "up" + std::to_string(i)));
  }
  std::string welcome;
  StationSocket idle = server.Login("G4IDL", welcome);
  // BytesIn sets files before the right side of && reads it, so the order of the two conditions
  // matters. The 8192 bytes are a sum over both parts, not a minimum for each.
  ASSERT_TRUE(Eventually([&] {
    size_t files = 0;
    return BytesIn(server.uploadDir, files) >= 2 * 4096 && files == 2;
  })) << "the uploads did not get under way";
  ASSERT_EQ(::write(keyboard, "\x1b", 1), 1);
  // Exit code 4 is what a client returns here when its transfer is cut off; 0 would mean that the
  // upload finished before ESC took effect.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(uploads[i].Wait(kWaitMs), 4) << i;
  size_t files = 0;
  // Only the count matters now. It is taken after both clients have ended, and the idle station is
  // asked afterwards to show that its session outlived the ESC.
  BytesIn(server.uploadDir, files);
  EXPECT_EQ(files, 0u) << "a part was left";
  ASSERT_TRUE(idle.Send("I\r"));
  EXPECT_NE(idle.ReadUntil(PromptFrame(), 10000).find("Korvane test server"), std::string::npos)
      << "the station at its prompt is served on";
  ::close(keyboard);
  EXPECT_EQ(server.Stop(), 0);
}

class StationsAtOnce : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so no test sees another's files or sessions. A
  // failed ASSERT here also keeps the test body from running.
  void SetUp() override {
    server_.WriteStandardFiles();
    server_.extraNodeLines = {"stations = " + std::to_string(kStations)};
    server_.awaitRegistration = false;
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  // The name is the last argument given to StartStation, so Err("up0") reads up0.err in the
  // server's root. A missing file gives an empty string, as this mostly feeds failure messages.
  std::string Err(const std::string& name) const {
    return ReadFileBytes(server_.root + "/" + name + ".err").value_or("");
  }

  E2eServer server_;
};

TEST_F(StationsAtOnce, FourAreServedAndAFifthIsToldBusyUntilASlotIsFree) {
  // The sockets stay in the vector so that all four sessions are still open when the fifth station
  // tries.
  std::vector<StationSocket> stations;
  for (int i = 0; i < kStations; ++i) {
    const std::string call = "G4AB" + std::to_string(i);
    std::string welcome;
    stations.push_back(server_.Login(call, welcome));
    EXPECT_EQ(welcome, Welcome(call)) << Escaped(welcome);
  }
  // Each session answers on its own, in any order.
  for (int i = kStations - 1; i >= 0; --i) {
    ASSERT_TRUE(stations[static_cast<size_t>(i)].Send("I\r"));
    EXPECT_NE(stations[static_cast<size_t>(i)].ReadUntil(PromptFrame(), 10000).find("Korvane test server"),
              std::string::npos);
  }

  std::string busy;
  StationSocket fifth = server_.Login("G4XYZ", busy);
  EXPECT_EQ(busy, kBusyText) << Escaped(busy);
  // The busy text alone is not enough: the server must also hang up, or the refused caller would
  // keep a connection.
  bool closed = false;
  fifth.ReadUntilClosed(10000, closed);
  EXPECT_TRUE(closed);

  ASSERT_TRUE(stations[1].Send("B\r"));
  stations[1].ReadUntilClosed(10000, closed);
  EXPECT_TRUE(closed) << "B did not disconnect";
  std::string welcome;
  // Seeing station 1's connection close does not prove that its slot is free already, hence
  // LoginWhenFree instead of a single Login.
  StationSocket again = server_.LoginWhenFree("G4XYZ", welcome);
  EXPECT_EQ(welcome, Welcome("G4XYZ")) << Escaped(welcome);
}

TEST_F(StationsAtOnce, ThreeDownloadsAndAnUploadAtOnceAllArriveWhole) {
  // 100 * 1024 is the 102400 spelled out in the log lines below; change them together.
  const size_t kSize = 100 * 1024;
  const std::string up = Pattern(kSize, 99);
  WriteFileBytes(server_.root + "/UP.BIN", up);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    names.push_back("DOWN" + std::to_string(i) + ".BIN");
    WriteFileBytes(server_.filesDir + names.back(), Pattern(kSize, i));
  }
  // Three downloads plus the upload at index 3 fill the array, so this test depends on kStations
  // being 4.
  ChildProcess children[kStations];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(server_.StartStation(children[i],
                                     {server_.address(), "G4AB" + std::to_string(i), "get:A:" + names[i], "bye"},
                                     "s" + std::to_string(i)));
  }
  ASSERT_TRUE(server_.StartStation(
      children[3], {"--packet-delay", "1", server_.address(), "G4UP", "put:U:" + server_.root + "/UP.BIN", "bye"},
      "s3"));
  // The waits begin only after all four clients are started; waiting inside the loops above would
  // run them one after another.
  for (int i = 0; i < kStations; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(children[i].Wait(kWaitMs), 0) << Err("s" + std::to_string(i));
  }
  for (int i = 0; i < 3; ++i) {
    // ReadFileBytes gives an optional, so a file that never arrived compares unequal and fails
    // here without a separate check.
    EXPECT_EQ(ReadFileBytes(server_.downloadDir + names[static_cast<size_t>(i)]), Pattern(kSize, i)) << i;
  }
  EXPECT_EQ(ReadFileBytes(server_.uploadDir + "UP.BIN"), up);
  // The server is stopped before its output is read, so the log lines searched for below are all
  // written by then.
  EXPECT_EQ(server_.Stop(), 0);
  // Off a terminal each station's transfer log lines come out whole.
  const std::string out = server_.Stdout();
  for (int i = 0; i < 3; ++i) {
    const std::string call = "G4AB" + std::to_string(i);
    EXPECT_NE(out.find(call + " connected from 127.0.0.1:"), std::string::npos) << out;
    EXPECT_NE(out.find(call + " D A " + names[static_cast<size_t>(i)] + " size=102400 moved=102400"), std::string::npos)
        << out;
  }
  EXPECT_NE(out.find("G4UP U U UP.BIN size=102400 moved=102400"), std::string::npos) << out;
}

TEST_F(StationsAtOnce, AStationThatTakesNothingDelaysNoOther) {
  // One station asks for a large file and never reads it, another says
  // nothing at all: both keep their slots while the others are served.
  WriteFileBytes(server_.filesDir + "HUGE.BIN", Pattern(8 << 20, 5));
  WriteFileBytes(server_.filesDir + "SMALL.BIN", Pattern(100 * 1024, 6));
  std::string welcome;
  // Nothing reads from this socket after the request, so the data of the 8 MiB file backs up on
  // the connection while its session stays open.
  StationSocket stuck = server_.Login("G4STK", welcome);
  ASSERT_TRUE(stuck.Send("D A HUGE.BIN\r"));
  StationSocket silent = server_.Login("G4SIL", welcome);
  ASSERT_EQ(welcome, Welcome("G4SIL"));
  // Two slots are held, so each pair of clients needs both that remain. The second round also
  // shows that slots come free again after a normal goodbye.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ChildProcess children[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(server_.StartStation(children[i],
                                       {"--dir", server_.root + "/", server_.address(), "G4OK" + std::to_string(i),
                                        "get:A:SMALL.BIN:GOT" + std::to_string(i), "bye"},
                                       "ok" + std::to_string(i)));
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(children[i].Wait(kWaitMs), 0) << Err("ok" + std::to_string(i));
      EXPECT_EQ(ReadFileBytes(server_.root + "/GOT" + std::to_string(i)), Pattern(100 * 1024, 6));
    }
  }
  // The held stations must not have been dropped to make room for the others.
  EXPECT_TRUE(stuck.open());
  EXPECT_FALSE(silent.closed());
}

TEST_F(StationsAtOnce, SigtermDuringThreeUploadsEndsEverySessionAndLeavesNoFile) {
  ChildProcess children[3];
  for (int i = 0; i < 3; ++i) {
    const std::string local = server_.root + "/UP" + std::to_string(i) + ".BIN";
    WriteFileBytes(local, Pattern(1 << 20, i));
    ASSERT_TRUE(server_.StartStation(children[i],
                                     {"--packet-delay", "20", server_.address(), "G4UP" + std::to_string(i),
                                      "put:U:" + local, "bye"},
                                     "up" + std::to_string(i)));
  }
  // All three parts must exist with 3 * 4096 = 12288 bytes between them, so the stop below falls
  // into running uploads.
  ASSERT_TRUE(Eventually([&] {
    size_t files = 0;
    return BytesIn(server_.uploadDir, files) >= 3 * 4096 && files == 3;
  })) << "the uploads did not get under way";

  // The server's own exit code must be 0 although it breaks off transfers; the clients report the
  // break with 4.
  EXPECT_EQ(server_.Stop(kWaitMs), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(children[i].Wait(kWaitMs), 4) << Err("up" + std::to_string(i));
  }
  size_t files = 0;
  BytesIn(server_.uploadDir, files);
  EXPECT_EQ(files, 0u) << "a partial upload was left";
  const std::string out = server_.Stdout();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(out.find("G4UP" + std::to_string(i) + ": CONOK OFF"), std::string::npos) << out;
  }
}

TEST_F(StationsAtOnce, ANameWhoseUploadIsUnderWayIsNotFoundUntilTheUploadIsWhole) {
  const std::string up = Pattern(256 * 1024, 3);
  WriteFileBytes(server_.root + "/NEW.BIN", up);
  ChildProcess uploader;
  ASSERT_TRUE(server_.StartStation(
      uploader, {"--packet-delay", "5", server_.address(), "G4UP", "put:U:" + server_.root + "/NEW.BIN", "bye"},
      "up"));
  // The upload must outlast both the download attempt and the listing that follow, which is what
  // its packet delay is for. Were it whole by then, the name would rightly be found.
  ASSERT_TRUE(Eventually([&] {
    size_t files = 0;
    return BytesIn(server_.uploadDir, files) >= 4096;
  })) << "the upload did not get under way";
  RunResult early = server_.Station({server_.address(), "G4DN", "get:U:NEW.BIN", "bye"});
  EXPECT_EQ(early.exitCode, 3) << early.err;
  EXPECT_NE(early.err.find("File 'NEW.BIN' not found !!"), std::string::npos) << early.err;
  // The listing must hide the name as well, not just refuse the download.
  RunResult list = server_.Station({server_.address(), "G4DN", "cmd:W U", "bye"});
  EXPECT_EQ(list.out.find("NEW.BIN"), std::string::npos) << list.out;

  // The uploader's successful exit marks the point from which the same request has to succeed.
  EXPECT_EQ(uploader.Wait(kWaitMs), 0) << Err("up");
  RunResult late = server_.Station({server_.address(), "G4DN", "get:U:NEW.BIN", "bye"});
  EXPECT_EQ(late.exitCode, 0) << late.err;
  EXPECT_EQ(ReadFileBytes(server_.downloadDir + "NEW.BIN"), up);
}

TEST_F(StationsAtOnce, TwoUploadsOfOneNameAtOnceGiveOneWholeFileAndOneRefusal) {
  const std::string first = Pattern(64 * 1024, 1), second = Pattern(64 * 1024, 2);
  WriteFileBytes(server_.root + "/ONE", first);
  WriteFileBytes(server_.root + "/TWO", second);
  ChildProcess children[2];
  const char* locals[] = {"/ONE", "/TWO"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(server_.StartStation(children[i],
                                     {"--packet-delay", "2", server_.address(), "G4UP" + std::to_string(i),
                                      "put:U:" + server_.root + locals[i] + ":SAME.BIN", "bye"},
                                     "up" + std::to_string(i)));
  }
  // Both clients are waited for before anything is judged, since either may win the race. An empty
  // optional means that no exit code was had.
  std::optional<int> codes[2];
  for (int i = 0; i < 2; ++i) codes[i] = children[i].Wait(kWaitMs);
  ASSERT_TRUE(codes[0] && codes[1]);
  // Exactly one may succeed: 0 and 3 pass, 0 and 0 fail, and so do two refusals.
  ASSERT_TRUE((*codes[0] == 0) != (*codes[1] == 0)) << "exit codes " << *codes[0] << " and " << *codes[1];
  const int refused = *codes[0] == 0 ? 1 : 0;
  EXPECT_NE(Err("up" + std::to_string(refused)).find("File 'SAME.BIN' already exists !!"), std::string::npos)
      << Err("up" + std::to_string(refused));
  // The stored bytes must be the winner's: codes 0 and 3 make refused 1, so SAME.BIN has to equal
  // first. The differing seeds make a mixture of the two show.
  EXPECT_EQ(ReadFileBytes(server_.uploadDir + "SAME.BIN"), refused == 1 ? first : second);
  EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), std::vector<std::string>{"SAME.BIN"}) << "nothing else left";
}

}  // namespace
}  // namespace korvane::e2e
