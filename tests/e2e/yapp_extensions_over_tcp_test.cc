// SPDX-License-Identifier: GPL-2.0-or-later
// The YAPP extensions (checksums, resume, the file's date) between the real
// server and korvane-station, and transfers broken on purpose on the way.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#include "tests/e2e/breaking_station.h"
#include "tests/e2e/e2e_server.h"
#include "tests/e2e/file_bytes.h"
#include "tests/support/local_time_for_tests.h"

namespace korvane::e2e {
namespace {

using station::Outcome;

// Runs whole transfers with korvane-station and deliberately broken ones with BreakDownload and
// BreakUpload, against a server whose yapp setting the fixture picks. The broken ones report how
// far they got, whether checksums were used and which date came along, which the program's output
// does not show. The resume tests work in two steps: a break leaves a partial file on the
// receiving side, then a normal run has to continue it, and its stderr names the byte it went on
// from. The plain fixture checks that the same requests fall back to whole, undated transfers.
constexpr size_t kBig = 100 * 1024;
// 51200 bytes, which is 200 full packets of 256, so a break here falls between two packets.
constexpr uint64_t kHalf = kBig / 2;

using korvane::test_support::LocalTime;

// Sets access and modification time alike, with no fraction of a second, so that times can be
// compared as whole seconds.
bool SetModified(const std::string& path, std::time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Gives 0 when the file cannot be examined, so a missing upload fails a comparison with a real
// date.
std::time_t Modified(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// Must match the program's message to the letter: the tests compare it with the whole of stderr,
// so any further output fails them too.
std::string ResumedNote(const std::string& what, uint64_t at) {
  return "korvane-station: resumed the " + what + " at byte " + std::to_string(at) + "\n";
}

class YappOverTcp : public ::testing::Test {
 protected:
  // The setting goes in while the fixture is constructed, because SetUp, which gtest calls
  // afterwards, starts the server.
  explicit YappOverTcp(const char* yapp) { server_.extraNodeLines = {std::string("yapp = ") + yapp}; }

  void SetUp() override {
    server_.WriteStandardFiles();
    std::filesystem::create_directories(localDir_);
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  // A station run as callsign with the options before the address.
  RunResult Run(std::vector<std::string> options, const std::string& callsign, const std::vector<std::string>& commands) {
    // The order matters: options, address, callsign, commands. The closing bye is added here, so
    // callers leave it out.
    options.push_back(server_.address());
    options.push_back(callsign);
    options.insert(options.end(), commands.begin(), commands.end());
    options.push_back("bye");
    return server_.Station(options);
  }

  E2eServer server_;
  // Has to stay below server_, since members are initialised in the order of declaration and this
  // one reads server_.root.
  std::string localDir_ = server_.root + "/local/";
};

class ExtendedYapp : public YappOverTcp {
 protected:
  ExtendedYapp() : YappOverTcp("extended") {}
};

// The default is plain as well, which every other end-to-end test runs under.
class PlainYapp : public YappOverTcp {
 protected:
  PlainYapp() : YappOverTcp("plain") {}
};

struct SizeCase {
  const char* name;  // on the server, 8.3
  size_t size;
};

// gtest finds this through the parameter's type and prints the file name in place of the raw bytes
// of the struct.
void PrintTo(const SizeCase& file, std::ostream* out) { *out << file.name; }

class EachSize : public ExtendedYapp, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EachSize, ComesDownAndGoesUpIntactWithChecksums) {
  const SizeCase& file = GetParam();
  std::string bytes = Pattern(file.size);
  WriteFileBytes(server_.filesDir + file.name, bytes);
  WriteFileBytes(localDir_ + file.name, bytes);
  RunResult run = Run({"--yapp-c"}, "G4ABC", {std::string("get:A:") + file.name, "put:U:" + localDir_ + file.name});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.downloadDir + file.name), bytes));
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + file.name), bytes));

  // The same engine in the test's own hands shows that checksums were in use.
  BrokenTransfer down = BreakDownload(server_, "G4ABC", "A", file.name, localDir_ + "down", {});
  EXPECT_EQ(down.outcome, Outcome::kDone) << down.error;
  EXPECT_TRUE(down.checksums);
  EXPECT_TRUE(SameBytes(ReadFileBytes(localDir_ + "down"), bytes));
  // Uses another name because file.name is already in the upload area by now, and the server
  // refuses an upload onto an existing name.
  BrokenTransfer up = BreakUpload(server_, "G4ABC", "U", "AGAIN.BIN", bytes, {});
  EXPECT_EQ(up.outcome, Outcome::kDone) << up.error;
  EXPECT_TRUE(up.checksums);
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "AGAIN.BIN"), bytes));
  std::filesystem::remove(server_.uploadDir + "AGAIN.BIN");
}

INSTANTIATE_TEST_SUITE_P(Sizes, EachSize,
                         ::testing::Values(SizeCase{"SIZE0.BIN", 0}, SizeCase{"SIZE1.BIN", 1},
                                           SizeCase{"SIZE256.BIN", 256}, SizeCase{"SIZE257.BIN", 257},
                                           SizeCase{"SIZE100K.BIN", kBig}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // the extension is cut off: SIZE100K.BIN becomes SIZE100K.
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

TEST_F(ExtendedYapp, TheFilesDateGoesInTheHeaderBothWays) {
  WriteFileBytes(server_.filesDir + "DATED.TXT", "dated\r\n");
  ASSERT_TRUE(SetModified(server_.filesDir + "DATED.TXT", LocalTime(2025, 1, 15, 12, 34, 56)));
  BrokenTransfer down = BreakDownload(server_, "G4ABC", "A", "DATED.TXT", localDir_ + "DATED.TXT", {});
  EXPECT_EQ(down.outcome, Outcome::kDone) << down.error;
  // The date word is (2025 - 1980) * 512 + 1 * 32 + 15 = 0x5A2F, the time word 12 * 2048 + 34 * 32
  // + 56 / 2 = 0x645C.
  EXPECT_EQ(down.date, 0x5A2F645Cu);  // 2025-01-15 12:34:56 as DOS date and time words

  std::time_t when = LocalTime(2024, 3, 15, 10, 20, 30);
  WriteFileBytes(localDir_ + "UP.TXT", "uploaded\r\n");
  ASSERT_TRUE(SetModified(localDir_ + "UP.TXT", when));
  RunResult run = Run({"--yapp-c"}, "G4ABC", {"put:U:" + localDir_ + "UP.TXT"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // DOS times count in steps of two seconds. The 30 seconds chosen here are even, so the time
  // comes back exactly; an odd second could not.
  EXPECT_EQ(Modified(server_.uploadDir + "UP.TXT"), when);
}

TEST_F(ExtendedYapp, ADownloadBrokenAtHalfIsResumedIntact) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
  };
  const Row rows[] = {{"with checksums", {"--yapp-c", "--resume"}}, {"plain data", {"--resume"}}};
  std::string big = Pattern(kBig);
  WriteFileBytes(server_.filesDir + "BIG.BIN", big);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Gives each row its own local file, GOTC.BIN or GOT.BIN, so the second row does not start
    // from the file the first one completed.
    std::string local = std::string("GOT") + (row.options.size() == 2 ? "C" : "") + ".BIN";
    BrokenTransfer broken = BreakDownload(server_, "G4ABC", "A", "BIG.BIN", server_.downloadDir + local,
                                          Breakage{kHalf, std::nullopt});
    // kGoing means the transfer had neither finished nor failed when it was dropped, as with a
    // lost connection.
    ASSERT_EQ(broken.outcome, Outcome::kGoing) << broken.error;
    // A download may have passed the half by the time it stops, so a range is checked here and the
    // note below is built from broken.moved, not kHalf.
    ASSERT_GE(broken.moved, kHalf);
    ASSERT_LT(broken.moved, kBig);

    RunResult run = Run(row.options, "G4ABC", {"get:A:BIG.BIN:" + local});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, ResumedNote("download of BIG.BIN", broken.moved));
    EXPECT_TRUE(SameBytes(ReadFileBytes(server_.downloadDir + local), big));
  }
}

TEST_F(ExtendedYapp, ACorruptedChecksumOnADownloadCancelsAndTheDownloadIsResumable) {
  std::string big = Pattern(kBig);
  WriteFileBytes(server_.filesDir + "BIG.BIN", big);
  // The station finds it, cancels with the reason and keeps the good packets before it.
  BrokenTransfer down =
      BreakDownload(server_, "G4ABC", "A", "BIG.BIN", server_.downloadDir + "BIG.BIN", Breakage{std::nullopt, kHalf});
  EXPECT_EQ(down.outcome, Outcome::kFailed);
  EXPECT_EQ(down.error, "bad checksum in the data packet after byte " + std::to_string(kHalf));
  EXPECT_NE(down.textAfter.find("Transfer aborted"), std::string::npos) << Escaped(down.textAfter);
  // The bad packet was not kept, so the resume starts at exactly kHalf, the end of the last good
  // one.
  RunResult again = Run({"--yapp-c", "--resume"}, "G4ABC", {"get:A:BIG.BIN"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err, ResumedNote("download of BIG.BIN", kHalf));
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.downloadDir + "BIG.BIN"), big));
}

TEST_F(ExtendedYapp, AnUploadBrokenAtHalfIsResumedByTheSameStationOnly) {
  std::string big = Pattern(kBig);
  std::string local = localDir_ + "BIG.BIN";
  WriteFileBytes(local, big);
  BrokenTransfer broken = BreakUpload(server_, "G4ABC", "U", "BIG.BIN", big, Breakage{kHalf, std::nullopt});
  ASSERT_EQ(broken.outcome, Outcome::kGoing) << broken.error;
  ASSERT_EQ(broken.moved, kHalf);

  // What is held for the resume is neither listed nor downloadable.
  RunResult listing = Run({}, "G4ABC", {"cmd:W U"});
  EXPECT_EQ(listing.exitCode, 0) << listing.err;
  EXPECT_EQ(listing.out.find("BIG.BIN"), std::string::npos) << listing.out;
  RunResult download = Run({}, "G4ABC", {"get:U:BIG.BIN"});
  // The station exits with 3 when the server refuses a command, and with 4 when a transfer is
  // cancelled or aborted.
  EXPECT_EQ(download.exitCode, 3) << download.err;
  EXPECT_NE(download.err.find("File 'BIG.BIN' not found !!"), std::string::npos) << download.err;

  // Another station uploading the same name and size starts afresh.
  RunResult other = Run({"--yapp-c", "--cancel-after", "1024"}, "G4XYZ", {"put:U:" + local});
  // Cancelling after 1024 bytes keeps this station from completing BIG.BIN, which would take the
  // name that the resume below still needs.
  EXPECT_EQ(other.exitCode, 4) << other.err;
  EXPECT_EQ(other.err.find("resumed"), std::string::npos) << other.err;

  // The same station without the extensions is told, and leaves the data be.
  RunResult plain = Run({}, "G4ABC", {"put:U:" + local});
  // The plain upload has to stop rather than start over, since the held 51200 bytes are needed by
  // the next run.
  EXPECT_EQ(plain.exitCode, 4) << plain.err;
  EXPECT_NE(plain.err.find("the server holds 51200 bytes of this file"), std::string::npos) << plain.err;

  RunResult again = Run({"--yapp-c"}, "G4ABC", {"put:U:" + local});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // Resuming at kHalf also shows that neither the other station's attempt nor the plain one
  // changed what was held. Uploads resume with --yapp-c alone; --resume is given only for
  // downloads.
  EXPECT_EQ(again.err, ResumedNote("upload of " + local, kHalf));
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "BIG.BIN"), big));
}

TEST_F(ExtendedYapp, ACorruptedChecksumOnAnUploadCancelsAndTheUploadIsResumable) {
  std::string big = Pattern(kBig);
  std::string local = localDir_ + "BIG.BIN";
  WriteFileBytes(local, big);
  // The server finds the bad packet, cancels and keeps the good ones before it.
  BrokenTransfer up = BreakUpload(server_, "G4ABC", "U", "BIG.BIN", big, Breakage{std::nullopt, kHalf});
  EXPECT_EQ(up.outcome, Outcome::kFailed);
  // Here the server detects the damage, so the station's error carries the reason sent with the
  // cancel, where the download test reports its own finding.
  EXPECT_EQ(up.error, "the server cancelled the transfer: Checksum error");
  RunResult again = Run({"--yapp-c"}, "G4ABC", {"put:U:" + local});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err, ResumedNote("upload of " + local, kHalf));
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "BIG.BIN"), big));
}

TEST_F(PlainYapp, AStationAskingForTheExtensionsGetsPlainYapp) {
  std::string big = Pattern(kBig);
  WriteFileBytes(server_.filesDir + "BIG.BIN", big);
  BrokenTransfer down = BreakDownload(server_, "G4ABC", "A", "BIG.BIN", localDir_ + "BIG.BIN", {});
  EXPECT_EQ(down.outcome, Outcome::kDone) << down.error;
  // No date came with the header, although the same call under the extended setting yields one.
  EXPECT_FALSE(down.date);
  EXPECT_FALSE(down.checksums);
  BrokenTransfer up = BreakUpload(server_, "G4ABC", "U", "DATED.BIN", big, {});
  EXPECT_EQ(up.outcome, Outcome::kDone) << up.error;
  EXPECT_FALSE(up.checksums);  // the date field is offered and not taken up
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "DATED.BIN"), big));

  // An undated header offers no resume: the whole file replaces the local part.
  WriteFileBytes(server_.downloadDir + "BIG.BIN", big.substr(0, kHalf));
  WriteFileBytes(localDir_ + "UP.BIN", big);
  RunResult run = Run({"--yapp-c", "--resume"}, "G4ABC", {"get:A:BIG.BIN", "put:U:" + localDir_ + "UP.BIN"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The local part is a true beginning of the file, so a resumed download would end with the same
  // bytes. Only the missing note on stderr shows that the whole file was sent.
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.downloadDir + "BIG.BIN"), big));
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "UP.BIN"), big));
}

}  // namespace
}  // namespace korvane::e2e
