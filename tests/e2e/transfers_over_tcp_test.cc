// SPDX-License-Identifier: GPL-2.0-or-later
// Downloads and uploads through korvane-station against the real server.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/e2e_server.h"
#include "tests/e2e/file_bytes.h"

namespace korvane::e2e {
namespace {

struct FileCase {
  const char* name;  // on the server, 8.3
  std::string bytes;
};

// Runs up through 0 to 255 and back down, then adds the seven bytes below: 519 in all, which is
// two full 256-byte packets and a tail of 7. The tail has no NUL in it, so appending it as a C
// string loses nothing.
std::string EveryByteValue() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (int i = 255; i >= 0; --i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r\n\r\x1b\x05\x01\x18";  // line ends, ESC and packet bytes among the data
}

// Sizes around a data packet's 256 bytes, a large file and every byte value.
const FileCase kFiles[] = {
    {"SIZE0.BIN", Pattern(0)},       {"SIZE1.BIN", Pattern(1)},         {"SIZE255.BIN", Pattern(255)},
    {"SIZE256.BIN", Pattern(256)},   {"SIZE257.BIN", Pattern(257)},     {"ONEMIB.BIN", Pattern(1 << 20)},
    {"ALLBYTES.BIN", EveryByteValue()},
};

void PrintTo(const FileCase& file, std::ostream* out) { *out << file.name; }

class TransfersOverTcp : public ::testing::Test {
 protected:
  // The directories and files are in place before the server starts. A failed start is a fatal
  // failure here, so GoogleTest skips the test body instead of running it without a server.
  void SetUp() override {
    server_.WriteStandardFiles();
    std::filesystem::create_directories(localDir_);
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  E2eServer server_;
  // Built from server_.root, so server_ has to be declared before it. The slash at the end lets
  // the tests append a bare file name.
  std::string localDir_ = server_.root + "/local/";
};

class EachFile : public TransfersOverTcp, public ::testing::WithParamInterface<FileCase> {};

// One session does both directions. The upload reads its own copy in localDir_, not the file just
// downloaded, so a damaged download cannot pass its damage on to the upload check.
TEST_P(EachFile, ComesDownAndGoesUpUnchanged) {
  const FileCase& file = GetParam();
  WriteFileBytes(server_.filesDir + file.name, file.bytes);
  WriteFileBytes(localDir_ + file.name, file.bytes);
  RunResult run = server_.Station({server_.address(), "G4ABC", std::string("get:A:") + file.name,
                                   "put:U:" + localDir_ + file.name, "bye"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.downloadDir + file.name), file.bytes));
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + file.name), file.bytes));
  EXPECT_NE(run.out.find("\nTransfer OK\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, EachFile, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           std::string name = info.param.name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the dot and what follows are cut: SIZE0.BIN becomes SIZE0.
                           // The part before the dot must therefore be unique in kFiles.
                           return name.substr(0, name.find('.'));
                         });

TEST_F(TransfersOverTcp, AnUploadOntoAnExistingNameIsRefusedAndTheFileStaysAsItWas) {
  struct Row {
    const char* existing;
    const char* uploaded;
  };
  // The second row differs from the existing name only in case: old2.txt must block OLD2.TXT even
  // where the file system would keep both. The refusal quotes the name as uploaded.
  for (const Row& row : {Row{"OLD.TXT", "OLD.TXT"}, Row{"old2.txt", "OLD2.TXT"}}) {
    SCOPED_TRACE(row.existing);
    WriteFileBytes(server_.uploadDir + row.existing, "the old content\r\n");
    WriteFileBytes(localDir_ + "new", "new content that must not land");
    RunResult run = server_.Station({server_.address(), "G4ABC", "put:U:" + localDir_ + "new:" + row.uploaded, "bye"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find(std::string("File '") + row.uploaded + "' already exists !!"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFileBytes(server_.uploadDir + row.existing), "the old content\r\n");
  }
  // Both rows ran against one server, so exactly the two old files may be left; a stray OLD2.TXT
  // or a partial file would show here.
  EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), (std::vector<std::string>{"OLD.TXT", "old2.txt"}));
}

TEST_F(TransfersOverTcp, AnUploadThatTheStationCancelsLeavesNoFileAndTheNextOneWorks) {
  std::string big = Pattern(64 * 1024);
  WriteFileBytes(localDir_ + "BIG.BIN", big);
  // The cancel comes at 2048 of 65536 bytes, well before the end, so the server has an unfinished
  // file to get rid of.
  RunResult cancelled = server_.Station(
      {"--cancel-after", "2048", server_.address(), "G4ABC", "put:U:" + localDir_ + "BIG.BIN", "bye"});
  EXPECT_EQ(cancelled.exitCode, 4) << cancelled.err;
  EXPECT_NE(cancelled.err.find("cancelled after"), std::string::npos) << cancelled.err;
  EXPECT_NE(cancelled.out.find("\nTransfer aborted\n"), std::string::npos) << cancelled.out;
  EXPECT_EQ(E2eServer::FilesIn(server_.uploadDir), std::vector<std::string>{});

  // The same name goes up again: a remnant of the cancelled upload would have it refused as
  // already existing.
  RunResult again = server_.Station({server_.address(), "G4ABC", "put:U:" + localDir_ + "BIG.BIN", "bye"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(SameBytes(ReadFileBytes(server_.uploadDir + "BIG.BIN"), big));
}

// The server on a disk too full for the file, told only when the server's
// held bytes go out (a limit on the size of the files it writes stands in):
// at the close, or at a later write. The upload ends aborted, nothing of it
// stays, and the server serves on.
TEST(TransfersOverTcpOntoAFullDisk, AnUploadTheDiskCannotHoldEndsAbortedAndLeavesNothing) {
  struct Row {
    const char* name;
    size_t size;
    int limit;
  };
  const Row rows[] = {
      {"at the close", 9000, 6000},
      {"at a later write", 200000, 100000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    E2eServer server;
    server.WriteStandardFiles();
    const std::string local = server.root + "/local/";
    std::filesystem::create_directories(local);
    WriteFileBytes(local + "BIG.BIN", Pattern(row.size));
    // SIGXFSZ ignored, so a write past the limit fails with EFBIG.
    server.launchProgram = "/bin/sh";
    // The ignored signal stays ignored through both execs, and $0 is the program path given after
    // the script. For the first row this runs the server under prlimit --fsize=6000, so the
    // 9000-byte upload cannot fit.
    server.launchArgs = {"-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(row.limit) + " \"$0\"",
                         server.ProgramPath()};
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    const RunResult run = server.Station({server.address(), "G4ABC", "put:U:" + local + "BIG.BIN", "bye"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.out.find("\nTransfer aborted\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Transfer OK"), std::string::npos) << run.out;
    EXPECT_EQ(E2eServer::FilesIn(server.uploadDir), std::vector<std::string>{});
    // A session with nothing but bye shows that the server outlived the failed write and still
    // takes logins.
    const RunResult after = server.Station({server.address(), "G4ABC", "bye"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
  }
}

// A limit on the size of the files the server writes, and SIGXFSZ as a
// service starts with it: a signal that ends the process. A write past the
// limit fails as on a full disk instead: the upload ends aborted with
// nothing of it left, hidden files included, and the server serves on, in
// one process as with a process per station.
TEST(TransfersOverTcpUnderAFileSizeLimit, AnUploadPastItIsAbortedAndTheServerServesOn) {
  for (const int stations : {1, 4}) {
    SCOPED_TRACE("stations = " + std::to_string(stations));
    E2eServer server;
    server.WriteStandardFiles();
    if (stations > 1) {
      server.extraNodeLines = {"stations = " + std::to_string(stations)};
      server.awaitRegistration = false;
    }
    const std::string local = server.root + "/local/";
    std::filesystem::create_directories(local);
    WriteFileBytes(local + "BIG.BIN", Pattern(600000));
    server.launchProgram = "/usr/bin/env";
    server.launchArgs = {"--default-signal=XFSZ", "prlimit", "--fsize=300000", server.ProgramPath()};
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    const RunResult run = server.Station({server.address(), "G4ABC", "put:U:" + local + "BIG.BIN", "bye"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.out.find("\nTransfer aborted\n"), std::string::npos) << run.out;
    EXPECT_EQ(E2eServer::FilesIn(server.uploadDir), std::vector<std::string>{});
    EXPECT_TRUE(server.server.Running()) << server.Stderr();
    const RunResult after = server.Station({server.address(), "G4DEF", "get:A:README.TXT", "bye"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(ReadFileBytes(server.downloadDir + "README.TXT"), "Read me first.\r\n");
  }
}

TEST_F(TransfersOverTcp, ADownloadThatTheStationCancelsLeavesTheSessionGoing) {
  WriteFileBytes(server_.filesDir + "BIG.BIN", Pattern(64 * 1024));
  RunResult run = server_.Station(
      {"--cancel-after", "2048", server_.address(), "G4ABC", "get:A:BIG.BIN", "bye"});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.out.find("\nTransfer aborted\n"), std::string::npos) << run.out;
  EXPECT_EQ(E2eServer::FilesIn(server_.downloadDir), std::vector<std::string>{});

  RunResult next = server_.Station({server_.address(), "G4ABC", "get:A:README.TXT", "bye"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(ReadFileBytes(server_.downloadDir + "README.TXT"), "Read me first.\r\n");
}

TEST_F(TransfersOverTcp, RefusedTransfersEndTheStationWithTheServersText) {
  struct Row {
    const char* command;
    const char* text;
  };
  const Row rows[] = {
      {"get:A:NONE.TXT", "File 'NONE.TXT' not found !!"},
      {"get:B:README.TXT", "You cannot download from area B !!"},
      {"put:A:README.TXT", "You cannot upload to area A !!"},
      {"get:Q:X", "Area Q not active !!"},
  };
  // The local file must exist, so that the put fails through the server's refusal and not for want
  // of a source.
  WriteFileBytes(localDir_ + "README.TXT", "x");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    std::string command = row.command;
    // The rows are written without the local directory, which is known only at run time; a command
    // that starts with put: gets the full path here.
    if (command.rfind("put:", 0) == 0) command = "put:A:" + localDir_ + "README.TXT";
    RunResult run = server_.Station({server_.address(), "G4ABC", command, "bye"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find(row.text), std::string::npos) << run.err;
  }
  EXPECT_EQ(E2eServer::FilesIn(server_.downloadDir), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane::e2e
