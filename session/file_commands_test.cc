// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/file_size_limit.h"
#include "platform/sim/recording_transfer_log.h"
#include "platform/sim/sim_platform.h"
#include "session/session.h"
#include "session/upload_leftovers.h"
#include "tests/support/station_transcript.h"
#include "tests/support/yapp_test_peer.h"

namespace korvane {
namespace {

using sim::EntriesIn;
using sim::OpenDescriptors;
using testing::Escaped;

// Runs whole sessions against a simulated station and checks the bytes sent, the files in a real
// temporary directory and the events told to the transfer log. A test queues typed lines and
// transfers on the peer, calls RunSession, which returns once the session is over, then cuts the
// sent text into replies at the prompt. Reply 0 is the welcome, so replies[n] answers the n-th
// line, and n lines before the closing B give n + 2 parts. Settings on the bench, such as free
// space or where the peer falls silent, have to be made before the session runs.
const std::string kPrompt = "\rkorvane>\r";
const std::string kHeader =
    "\r\rArea D U Description\r"
    "==== = = ========================================\r";
// Tied to the 777K written out in the expected totals below; change them together.
constexpr int64_t kFreeK = 777;

// A description of up to 40 characters gives a row of 50 characters, the CR included. The buffer
// takes descriptions of up to 53; a longer one would be cut and lose its CR.
std::string Row(char letter, char download, char upload, const char* description) {
  char row[64];
  std::snprintf(row, sizeof row, "  %c  %c %c %-40s\r", letter, download, upload, description);
  return row;
}

// The listing of an area without files. The widths follow the total's format: 0 fills six columns
// and 777 fills eight.
std::string EmptyListing(char letter, char download, char upload, const char* description) {
  return kHeader + Row(letter, download, upload, description) +
         "\r\rTotal 0 file(s) in      0K,      777K free\r";
}

// Takes the name as reduced, for instance PASSWD where ../../etc/passwd was typed.
std::string NotFound(const std::string& name) { return "\r\rFile '" + name + "' not found !!\r"; }

// A session with a station and an area A in a real temporary directory.
struct Bench {
  Bench() {
    config.portNumber = 1;
    std::strcpy(config.systemName, "Korvane Test");
    // The prompt sent is this text between two CRs. It has to agree with kPrompt, or Replies finds
    // nowhere to cut.
    std::strcpy(config.promptText, "korvane>");
    link.SetPortNumber(1);
    peer.prompt = kPrompt;
    // The simulated free space is in bytes, while listings show it in K.
    sim.files.freeSpace = kFreeK * 1024;
    // The final slash is needed because names are appended to an area's path with nothing in
    // between.
    area = sim.dir.Path() + "area/";
    ::mkdir(area.c_str(), 0755);
    SetArea('A', area, "Files", true, true);
    // The station is connected from the start, so a test with one session need not do it. Tests
    // that run further sessions on the same bench connect again.
    sim.station.Connect("G4ABC");
  }

  // Overwrites the area's entry in the configuration that the session reads. An empty description
  // makes the area inactive, even with a path and both permissions.
  void SetArea(char letter, const std::string& path, const char* description, bool download,
               bool upload) {
    FileArea& a = config.areas.ForLetter(letter);
    std::snprintf(a.path, sizeof a.path, "%s", path.c_str());
    std::snprintf(a.description, sizeof a.description, "%s", description);
    a.downloadAllowed = download;
    a.uploadAllowed = upload;
  }

  // Writes into the bench's own directory whatever path SetArea gave to A. The name keeps its
  // letter case on disk, which lets tests put readme.txt there and ask for README.TXT.
  void WriteInArea(const std::string& name, const std::string& bytes) {
    sim.dir.Write("area/" + name, bytes);
  }
  std::string ReadInArea(const std::string& name) { return sim.dir.ReadFile("area/" + name); }
  bool ExistsInArea(const std::string& name) { return sim.dir.Exists("area/" + name); }

  // Runs a whole session; what the station typed comes from the peer.
  void RunSession(const char* callsign = "G4ABC") {
    // Each call builds a new Session on the same link, configuration and directory, so what
    // carries over to the next session, such as a kept upload, has to come from the disk. Tests
    // with several sessions clear the sent text or count replies from its end.
    Session session(Platform{peer, sim.files, sim.keyboard, sim.clock, sim.screen, sim.clock, &log},
                    link, config, sim.dir.Path().c_str());
    session.RunSession(callsign);
  }

  // What the server sent between one prompt and the next: the welcome
  // first, then the answer to each line typed.
  std::vector<std::string> Replies() const {
    std::vector<std::string> parts;
    const std::string& sent = sim.station.Sent();
    size_t from = 0;
    for (size_t at; (at = sent.find(kPrompt, from)) != std::string::npos;
         from = at + kPrompt.size()) {
      parts.push_back(sent.substr(from, at - from));
    }
    // The text after the last prompt is added even when empty, so the result has one part more
    // than there were prompts. A session that breaks off during its first command shows one prompt
    // and gives 2 parts.
    parts.push_back(sent.substr(from));
    return parts;
  }

  // The session ended without a goodbye: the station was disconnected.
  bool EndedByTheServer() const {
    // This D is a command given by the server, not a station's download line. The test for empty
    // comes first because back() on an empty vector is undefined.
    const std::vector<std::string>& commands = sim.station.Commands();
    return !commands.empty() && commands.back() == "D\r" && sim.station.byeCalls == 0;
  }

  // Members are built in the order declared: peer refers to sim, and link refers to peer and sim,
  // so sim has to stay first and link after peer.
  sim::SimPlatform sim;
  YappTestPeer peer{sim.station, sim.clock};
  Link link{peer, sim.keyboard, sim.screen};
  ServerConfig config;
  std::string area;
  sim::RecordingTransferLog log;
};

// Inheriting the bench gives each test its own directory, link and log. Tests that go through
// several cases mostly make a new Bench for each, so that one case leaves nothing for the next.
class FileCommands : public ::testing::Test, public Bench {};

// --- area and file selection ---

TEST_F(FileCommands, AreaSelectionRepliesForDownloadUploadAndDirectory) {
  SetArea('N', sim.dir.Path(), "Closed", false, false);
  SetArea('B', area, "", true, true);  // a path without a description: inactive
  // The table without an area letter shows A and N but not B. An area without permissions is still
  // listed, an inactive one is not.
  const std::string table = kHeader + Row('A', 'Y', 'Y', "Files") + Row('N', 'N', 'N', "Closed");
  const std::string forgotArea = "\r\rYou forgot to specify a file area!!\r";
  const std::string aToZ = "\r\rPlease specify the area as A to Z !!\r";
  const std::string forgotFile = "\r\rYou forgot to specify a file !!\r";
  // From here on this type hides the function Row inside the test, so the table above, which calls
  // the function, has to be built first.
  struct Row {
    const char* name;
    std::string rest;  // what follows the command letter
    std::string download, upload, directory;
  };
  // Each argument is tried with all three letters. D and U agree except in the permission text; W
  // needs no permission, and it ignores a name after the area.
  const std::vector<Row> rows = {
      {"the letter alone", "", forgotArea, forgotArea, table},
      {"the letter and blanks", "    ", forgotArea, forgotArea, table},
      {"area 7", "7", aToZ, aToZ, aToZ},
      {"a blank and area 7", " 7", aToZ, aToZ, aToZ},
      {"an inactive area", " B", "\r\rArea B not active !!\r", "\r\rArea B not active !!\r",
       "\r\rArea B not active !!\r"},
      {"an inactive area in lower case", " b x", "\r\rArea B not active !!\r",
       "\r\rArea B not active !!\r", "\r\rArea B not active !!\r"},
      {"no permission and no name", " N", "\r\rYou cannot download from area N !!\r",
       "\r\rYou cannot upload to area N !!\r", EmptyListing('N', 'N', 'N', "Closed")},
      {"no permission and a name", " N X.TXT", "\r\rYou cannot download from area N !!\r",
       "\r\rYou cannot upload to area N !!\r", EmptyListing('N', 'N', 'N', "Closed")},
      {"an area without a name", " A", forgotFile, forgotFile, EmptyListing('A', 'Y', 'Y', "Files")},
      {"an area and blanks", "A   ", forgotFile, forgotFile, EmptyListing('A', 'Y', 'Y', "Files")},
      {"DOWNLOAD A X asks for area O", "OWNLOAD A X", "\r\rArea O not active !!\r",
       "\r\rArea O not active !!\r", "\r\rArea O not active !!\r"},
  };
  struct Command {
    char letter;
    // A pointer to member picks the column of expected replies that belongs to the letter, so one
    // loop serves the three commands.
    std::string Row::*reply;
  };
  for (const Command command : {Command{'D', &Row::download}, Command{'U', &Row::upload},
                                Command{'W', &Row::directory}}) {
    Bench fresh;
    // The directory given to N holds the subdirectory area and no file, so the expected total of 0
    // files also shows that directories are not counted.
    fresh.SetArea('N', fresh.sim.dir.Path(), "Closed", false, false);
    fresh.SetArea('B', fresh.area, "", true, true);
    // The letter and the rest are joined without a blank: D with OWNLOAD A X types DOWNLOAD A X,
    // and the O right after the D is taken as the area.
    for (const Row& row : rows) fresh.peer.Type(command.letter + row.rest);
    fresh.peer.Type("B");
    fresh.RunSession();
    const std::vector<std::string> replies = fresh.Replies();
    ASSERT_EQ(replies.size(), rows.size() + 2);
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(std::string(1, command.letter) + ": " + rows[i].name);
      EXPECT_EQ(replies[i + 1], rows[i].*command.reply);
    }
    // None of the refused uploads may have created anything in the area that A and B share.
    EXPECT_EQ(EntriesIn(fresh.area), 0);
  }
}

// --- downloads ---

TEST_F(FileCommands, DownloadSendsTheFileWithYappAndRepliesTransferOk) {
  // 603 bytes make two full packets of 256 and a last one of 91, so both the full and the short
  // packet are covered.
  const std::string bytes = std::string(600, 'r') + "end";
  WriteInArea("readme.txt", bytes);
  peer.TypeDownload("D A README.TXT");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 3u);
  // The header's length byte is 0x16, or 22: ten characters of name, a NUL, ten of size, a NUL.
  // With the two leading bytes that makes 24, given explicitly because the text contains NULs.
  const std::string header = std::string("\x01\x16README.TXT\0       603\0", 24);
  // In a data packet a length byte of 0 stands for 256. The last packet carries 603 - 512 = 91
  // bytes, which is 0x5B.
  const std::string data = std::string("\x02\x00", 2) + bytes.substr(0, 256) +
                           std::string("\x02\x00", 2) + bytes.substr(256, 256) + "\x02\x5B" +
                           bytes.substr(512);
  // The order of the YAPP frames is fixed: the opening enquiry, header, data, end of file and end
  // of transmission. The text reply may follow only after them, or the station would take it for
  // protocol bytes.
  EXPECT_EQ(replies[1], "\x05\x01" + header + data + "\x03\x01\x04\x01" + "\r\rTransfer OK\r");
  EXPECT_EQ(peer.data, bytes);
  EXPECT_EQ(sim.files.OpenCount(), 0);
}

// The log's seconds run from the first packet to the last answer: an
// upload's station may start late, and every transfer ends in a pause.
TEST_F(FileCommands, TheLogTimesATransferFromItsFirstPacketToItsLastAnswer) {
  using Kind = sim::RecordingTransferLog::Kind;
  // Ties the marks to the simulated clock that the session's pauses move, so their differences can
  // be compared in milliseconds.
  log.now = [this] { return sim.clock.Now(); };
  WriteInArea("readme.txt", std::string(600, 'r'));
  peer.TypeDownload("D A README.TXT");
  peer.TypeUpload("U A NEW.BIN", "NEW.BIN", std::string(300, 'u'));
  peer.Type("B");
  RunSession();
  const std::vector<sim::RecordingTransferLog::Mark>& marks = log.marks();
  const std::vector<Kind> kinds = {Kind::kStarted, Kind::kFirstPacket, Kind::kLastAnswer, Kind::kEnded,
                                   Kind::kStarted, Kind::kFirstPacket, Kind::kLastAnswer, Kind::kEnded};
  ASSERT_EQ(marks.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(marks[i].kind, kinds[i]) << i;
  // Each transfer leaves four marks, so the two begin at 0 and 4. Within one, +1 is the first
  // packet, +2 the last answer and +3 the end.
  for (const size_t transfer : {0u, 4u}) {
    SCOPED_TRACE(transfer);
    // The five seconds' pause comes after the last answer, not before it.
    EXPECT_GE(marks[transfer + 3].atMs - marks[transfer + 2].atMs, 5000u);
    EXPECT_LT(marks[transfer + 2].atMs - marks[transfer + 1].atMs, 5000u);
  }
}

// Runs the same download with a final pause of 5000 ms and of 0. The paused time has to differ by
// exactly 5000 and the replies not at all.
TEST(FileCommandsPause, TheFinalPauseOfTheConfigurationIsAllThatChangesBeforeTransferOk) {
  // Paused time net of the looks at the port, which depend on nothing here.
  const auto pausedFor = [](uint32_t finalPauseMs, std::string& replies) {
    Bench bench;
    bench.config.yapp.finalPauseMs = finalPauseMs;
    bench.WriteInArea("readme.txt", "short");
    bench.peer.TypeDownload("D A README.TXT");
    bench.peer.Type("B");
    bench.RunSession();
    for (const std::string& reply : bench.Replies()) replies += reply;
    // Each look at the port adds a pause of 100 ms to the clock's total. Taking off 100 for each
    // of them, 3000 ms for 30 looks, leaves the pauses the server made on purpose.
    return bench.sim.clock.pausedMs - 100u * static_cast<uint64_t>(bench.sim.clock.inputPauses);
  };
  std::string asEver, without;
  const uint64_t fiveSeconds = pausedFor(5000, asEver);
  const uint64_t none = pausedFor(0, without);
  EXPECT_EQ(fiveSeconds - none, 5000u);
  EXPECT_EQ(without, asEver);
  EXPECT_NE(without.find("\r\rTransfer OK\r"), std::string::npos);
}

TEST_F(FileCommands, ExtendedYappDatesTheHeaderAndServesAPlainStationAsEver) {
  config.yapp.extended = true;
  WriteInArea("readme.txt", "the readme");
  // UTIME_OMIT leaves the access time alone; only the modification time is set, since that is what
  // the header carries.
  const timespec times[2] = {{0, UTIME_OMIT}, {1710506730, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (area + "readme.txt").c_str(), times, 0), 0);
  // The expected date is read back through the same file interface the server is given, so the
  // test does not fix how a time is turned into these two numbers.
  uint16_t date = 0, time = 0;
  const FileHandle file = sim.files.OpenRead((area + "README.TXT").c_str());
  ASSERT_TRUE(sim.files.GetFileTime(file, date, time));
  sim.files.Close(file);
  // Two numbers of four hex digits each and the terminator.
  char dateText[9];
  std::snprintf(dateText, sizeof dateText, "%04X%04X", date, time);

  peer.TypeDownload("D A README.TXT");
  peer.TypeUpload("U A NEW.BIN", "NEW.BIN", "new");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 4u);
  // The length byte grows from 0x16 to 0x1F: the 22 bytes of a plain header, eight hex digits and
  // a NUL make 31. The first 26 bytes are the opening pair, the header's two leading bytes and
  // those 22.
  EXPECT_TRUE(replies[1].starts_with(std::string("\x05\x01\x01\x1fREADME.TXT\0        10\0", 26) + dateText +
                                     std::string(1, '\0')));
  EXPECT_EQ(peer.data, "the readme");
  EXPECT_TRUE(replies[1].ends_with("\r\rTransfer OK\r"));
  // No date field is set on the peer here, so its header gets the plain answer 06 02. A dated
  // header with nothing held gets 06 06 instead, as the resume tests show.
  EXPECT_EQ(replies[2], "\rReady to receive file\r" "\x06\x01" "\x06\x02" "\x06\x03" "\x06\x04" "\rTransfer OK\r");
  EXPECT_EQ(ReadInArea("NEW.BIN"), "new");
}

TEST_F(FileCommands, DownloadFindsTheFileWhateverTheLetterCaseOrBlanks) {
  WriteInArea("readme.txt", "the readme");
  // The first form has no blanks at all: D is the command, A the area and the rest the name.
  for (const char* line : {"DAREADME.TXT", "D A README.TXT", "d a readme.txt",
                           "  d  a  readme.txt"}) {
    SCOPED_TRACE(line);
    Bench fresh;
    fresh.WriteInArea("readme.txt", "the readme");
    fresh.peer.TypeDownload(line);
    fresh.peer.Type("B");
    fresh.RunSession();
    // The header carries the name as reduced from the typed line, in upper case, although the file
    // on disk is readme.txt.
    EXPECT_EQ(fresh.peer.headerName, "README.TXT");
    // The size is set to the right in ten columns.
    EXPECT_EQ(fresh.peer.headerSize, "        10");
    EXPECT_EQ(fresh.peer.data, "the readme");
    EXPECT_TRUE(fresh.peer.eotSeen);
    const std::vector<std::string> replies = fresh.Replies();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_TRUE(replies[1].ends_with("\r\rTransfer OK\r"));
  }
}

TEST_F(FileCommands, ALongTypedNameIsReducedInTheHeaderAndInTheReplies) {
  WriteInArea("verylong.tex", "long name");
  // The reduction keeps eight characters of the name and three of the extension: VERYLONGNAME.TEXT
  // becomes VERYLONG.TEX, which then matches verylong.tex on disk.
  peer.TypeDownload("D A VERYLONGNAME.TEXT");
  peer.TypeDownload("D A ANOTHERLONGNAME.TEXT");
  // The check for an existing file uses the reduced name, so two long names that share their first
  // eight characters and the start of their extension collide.
  peer.TypeUpload("U A VERYLONGNAME.TEXT", "VERYLONGNAME.TEXT", "new");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(peer.headerName, "VERYLONG.TEX");
  EXPECT_EQ(peer.data, "long name");
  EXPECT_EQ(replies[2], NotFound("ANOTHERL.TEX"));
  EXPECT_EQ(replies[3], "\r\rFile 'VERYLONG.TEX' already exists !!\r");
  EXPECT_EQ(ReadInArea("verylong.tex"), "long name");
}

TEST_F(FileCommands, DownloadOfAMissingNameRepliesNotFoundAndStartsNoTransfer) {
  // Another file is present, so the reply comes from the name and not from an empty area.
  WriteInArea("OTHER.TXT", "x");
  peer.TypeDownload("D A NONE.TXT");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1], NotFound("NONE.TXT"));
  EXPECT_EQ(sim.files.OpenCount(), 0);
}

TEST_F(FileCommands, ADownloadNeverReachesAFileOutsideTheAreaNorAnythingButAFile) {
  // These bear the names that some of the typed paths reduce to, but lie one level above the area.
  // A lookup that left the area would find them.
  sim.dir.Write("CONFIG.SYS", "outside");
  sim.dir.Write("X.TXT", "outside");
  sim.dir.Write("passwd", "outside");
  // Here the reduced name does exist in the area, but as a link to a file elsewhere. Not found as
  // the reply shows that such a link is not served.
  ASSERT_EQ(::symlink("/etc/passwd", (area + "PASSWD").c_str()), 0);
  ASSERT_EQ(::symlink((sim.dir.Path() + "X.TXT").c_str(), (area + "OUT.TXT").c_str()), 0);
  // A plain open of a fifo for reading waits for a writer, so a server that tried it could hang
  // instead of replying.
  ASSERT_EQ(::mkfifo((area + "PIPE.TXT").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((area + "SUB.TXT").c_str(), 0755), 0);
  // Both files are there, and yet A.B.C with its two dots and ONE.TX with a trailing blank have to
  // miss them.
  WriteInArea("a.b.c", "three parts");
  WriteInArea("ONE.TX", "one");
  struct Row {
    const char* typed;
    const char* reduced;
  };
  const Row rows[] = {
      {"..\\..\\CONFIG.SYS", "CONFIG.SYS"}, {"../../etc/passwd", "PASSWD"},
      {"C:X.TXT", "X.TXT"},                 {"/etc/passwd", "PASSWD"},
      {"../X.TXT", "X.TXT"},                {"OUT.TXT", "OUT.TXT"},
      {"PIPE.TXT", "PIPE.TXT"},             {"SUB.TXT", "SUB.TXT"},
      {"*.TXT", "*.TXT"},                   {"A.B.C", "A.B.C"},
      {"ONE.TX ", "ONE.TX "},  // a blank that the reduction keeps
  };
  for (const Row& row : rows) peer.TypeDownload(std::string("D A ") + row.typed);
  peer.Type("B");
  // Counted after the setup and just before the session, so the comparison at the end covers the
  // session alone.
  const int before = OpenDescriptors();
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), std::size(rows) + 2);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].typed);
    EXPECT_EQ(replies[i + 1], NotFound(rows[i].reduced));
  }
  // 05 is the byte that opens a download and is in none of the texts, so its absence from all that
  // was sent shows that every request was refused beforehand.
  EXPECT_EQ(sim.station.Sent().find('\x05'), std::string::npos) << "no transfer started";
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileCommands, ADownloadThatTheStationCancelsRepliesAbortedAndTheSessionGoesOn) {
  WriteInArea("DATA.BIN", std::string(2000, 'd'));
  peer.TypeDownload("D A DATA.BIN", PeerStage::kHeader);
  // Typed after the cancelled transfer, V shows that the session reads commands again: its answer
  // has to be the version text and no remains of the transfer.
  peer.Type("V");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 4u);
  // 06 05 acknowledges the station's cancel, and the text comes after it.
  EXPECT_TRUE(replies[1].ends_with("\x06\x05\r\rTransfer aborted\r"));
  EXPECT_EQ(replies[2], "\r\rKorvane YAPP File Server Ver 1.00\r");
  EXPECT_EQ(sim.files.OpenCount(), 0);
}

TEST_F(FileCommands, ADownloadThatLosesTheStationClosesItsFileAndEndsTheSession) {
  for (const PeerStage stage :
       {PeerStage::kInit, PeerStage::kHeader, PeerStage::kEof, PeerStage::kEot}) {
    SCOPED_TRACE(static_cast<int>(stage));
    Bench fresh;
    fresh.WriteInArea("DATA.BIN", std::string(700, 'd'));
    // The stage given second is where the station cancels, here never; the third is where it falls
    // silent without a word. The server then has to give up by itself.
    fresh.peer.TypeDownload("D A DATA.BIN", PeerStage::kNever, stage);
    fresh.peer.Type("B");
    const int before = OpenDescriptors();
    fresh.RunSession();
    EXPECT_EQ(fresh.sim.files.OpenCount(), 0);
    EXPECT_EQ(OpenDescriptors(), before);
    const std::vector<std::string> replies = fresh.Replies();
    ASSERT_EQ(replies.size(), 2u) << "no prompt after the transfer";
    EXPECT_EQ(replies[1].find("Transfer"), std::string::npos) << "no reply";
    // The B was never typed because no further prompt came.
    EXPECT_EQ(fresh.peer.LinesLeft(), 1u);
    EXPECT_TRUE(fresh.EndedByTheServer());
    EXPECT_EQ(fresh.ReadInArea("DATA.BIN"), std::string(700, 'd'));
  }
}

// --- uploads ---

TEST_F(FileCommands, UploadStoresTheFileUnderTheTypedNameAndRepliesWithOneCr) {
  // NUL bytes and the values 01, 02 and FF show that data are stored by length, not as text, and
  // not mistaken for frames.
  const std::string bytes = std::string(515, '\0') + "\x01\x02\xFF";
  // The header announces a different name on purpose: the file is stored under the name on the
  // command line, and the header's name creates nothing.
  peer.TypeUpload("U A NEW.BIN", "OTHER.NAM", bytes);
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 3u);
  // Four acknowledgements in order: for the opening, the header, the end of file and the end of
  // transmission. Data packets get none.
  EXPECT_EQ(replies[1],
            "\rReady to receive file\r" "\x06\x01" "\x06\x02" "\x06\x03" "\x06\x04" "\rTransfer OK\r");
  EXPECT_EQ(ReadInArea("NEW.BIN"), bytes);
  EXPECT_FALSE(ExistsInArea("OTHER.NAM"));
  EXPECT_EQ(sim.files.OpenCount(), 0);
}

TEST_F(FileCommands, AnUploadOverAnExistingNameInAnyLetterCaseIsRefusedAndChangesNothing) {
  WriteInArea("new.txt", "the original");
  WriteInArea("real.txt", "real");
  // The link leads to a plain file inside the area and counts as an existing name. A link to a
  // missing target gets the creation error instead, as a later test shows.
  ASSERT_EQ(::symlink("real.txt", (area + "ALIAS.TXT").c_str()), 0);
  peer.TypeUpload("U A NEW.TXT", "NEW.TXT", "a replacement");
  peer.TypeUpload("u a new.txt", "NEW.TXT", "a replacement");
  peer.TypeUpload("U A ALIAS.TXT", "ALIAS.TXT", "a replacement");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[1], "\r\rFile 'NEW.TXT' already exists !!\r");
  EXPECT_EQ(replies[2], "\r\rFile 'NEW.TXT' already exists !!\r");
  EXPECT_EQ(replies[3], "\r\rFile 'ALIAS.TXT' already exists !!\r");
  EXPECT_EQ(ReadInArea("new.txt"), "the original");
  EXPECT_EQ(ReadInArea("real.txt"), "real");
  // new.txt, real.txt and the link: nothing was added under another letter case.
  EXPECT_EQ(EntriesIn(area), 3);
}

// area.inf is the text W shows every station: no station sets it, whatever
// the case or the way the name is typed, in an area with one or without.
TEST_F(FileCommands, AnUploadOfTheAreasTextIsRefusedAsExistingBeforeAnyYappByte) {
  const std::string other = sim.dir.Path() + "other/";
  ::mkdir(other.c_str(), 0755);
  sim.dir.Write("other/AREA.INF", "About B\r\n");
  SetArea('B', other, "Other", true, true);
  // The third form reduces to AREA.INF by dropping the directories, the fourth by cutting INFO to
  // three letters. A has no such file and B has one; the refusal is the same.
  const char* lines[] = {"U A AREA.INF", "u a area.inf", "U A ..\\DIR\\Area.Inf", "U A AREA.INFO", "U B AREA.INF"};
  // The peer is ready to send a text with control characters, which would turn up in the listing
  // of A below if one of these lines were accepted.
  for (const char* line : lines) peer.TypeUpload(line, "AREA.INF", "\a\x1b[2J a banner");
  peer.Type("W A");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), std::size(lines) + 3);
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(replies[1 + i], "\r\rFile 'AREA.INF' already exists !!\r");
  }
  EXPECT_EQ(replies[std::size(lines) + 1], EmptyListing('A', 'Y', 'Y', "Files")) << "no text of the station's";
  EXPECT_EQ(EntriesIn(area), 0);
  EXPECT_EQ(sim.dir.ReadFile("other/AREA.INF"), "About B\r\n");
  const std::vector<TransferEvent> ended = log.Ended();
  ASSERT_EQ(ended.size(), std::size(lines));
  EXPECT_EQ(ended[0].outcome, TransferOutcome::kRefused);
  // The station gets the usual text for an existing file; only the log says that the name is
  // reserved.
  EXPECT_STREQ(ended[0].reason, "already exists (the area's text)");
}

TEST_F(FileCommands, AnUploadNeverCreatesOutsideTheAreaNorGoesThroughALinkFifoOrDirectory) {
  const std::string outside = sim.dir.Path();
  // The target does not exist, so a create that followed the link would make TARGET.TXT outside
  // the area.
  ASSERT_EQ(::symlink((outside + "TARGET.TXT").c_str(), (area + "link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((area + "pipe.txt").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((area + "sub.txt").c_str(), 0755), 0);
  peer.TypeUpload("U A LINK.TXT", "LINK.TXT", "x");
  peer.TypeUpload("U A PIPE.TXT", "PIPE.TXT", "x");
  peer.TypeUpload("U A SUB.TXT", "SUB.TXT", "x");
  // A wildcard and a name with two dots get the creation error, like the link, the fifo and the
  // directory above.
  peer.TypeUpload("U A *.TXT", "X.TXT", "x");
  peer.TypeUpload("U A A.B.C", "A.B.C", "x");
  // These four reduce to their last component, and the files are then stored inside the area under
  // that name. The directories and the drive typed are dropped, not refused.
  peer.TypeUpload("U A ..\\..\\EVIL.TXT", "EVIL.TXT", "evil");
  peer.TypeUpload("U A ../EVIL2.TXT", "EVIL2.TXT", "evil");
  peer.TypeUpload("U A /ETC/PASSWD", "PASSWD", "evil");
  peer.TypeUpload("U A C:EVIL3.TXT", "EVIL3.TXT", "evil");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 11u);
  EXPECT_EQ(replies[1], "\r\rError in creating file 'LINK.TXT' !!\r");
  EXPECT_EQ(replies[2], "\r\rError in creating file 'PIPE.TXT' !!\r");
  EXPECT_EQ(replies[3], "\r\rError in creating file 'SUB.TXT' !!\r");
  EXPECT_EQ(replies[4], "\r\rError in creating file '*.TXT' !!\r");
  EXPECT_EQ(replies[5], "\r\rError in creating file 'A.B.C' !!\r");
  for (size_t i = 6; i < 10; ++i) EXPECT_TRUE(replies[i].ends_with("\rTransfer OK\r")) << i;
  EXPECT_FALSE(sim.dir.Exists("TARGET.TXT"));
  EXPECT_FALSE(sim.dir.Exists("EVIL.TXT"));
  EXPECT_FALSE(sim.dir.Exists("EVIL2.TXT"));
  EXPECT_EQ(ReadInArea("EVIL.TXT"), "evil");
  EXPECT_EQ(ReadInArea("EVIL2.TXT"), "evil");
  EXPECT_EQ(ReadInArea("PASSWD"), "evil");
  EXPECT_EQ(ReadInArea("EVIL3.TXT"), "evil");
  // The parent directory holds one entry, so no path led out under a name the checks above do not
  // list.
  EXPECT_EQ(EntriesIn(sim.dir.Path()), 1) << "only the area itself";
}

TEST_F(FileCommands, FiftyUploadsAbortedByTheStationLeaveNoFileAndNoOpenDescriptor) {
  const int before = OpenDescriptors();
  for (int i = 0; i < 50; ++i) {
    const std::string name = "PART" + std::to_string(i) + ".BIN";
    // Even numbers cancel during the data and odd ones at the header, so both ways of abandoning a
    // created file are repeated 25 times. Each upload has its own name, so a file left behind
    // would show in the count at the end.
    const PeerStage stage = i % 2 == 0 ? PeerStage::kData : PeerStage::kHeader;
    peer.TypeUpload("U A " + name, name, std::string(300, 'p'), stage);
  }
  // After fifty aborts an upload and a download still have to work in the same session, and
  // GOOD.BIN is then the only entry.
  peer.TypeUpload("U A GOOD.BIN", "GOOD.BIN", "good");
  peer.TypeDownload("D A GOOD.BIN");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 54u);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(replies[i + 1].ends_with("\x06\x05\r\rTransfer aborted\r"));
  }
  EXPECT_TRUE(replies[51].ends_with("\rTransfer OK\r"));
  EXPECT_TRUE(replies[52].ends_with("\r\rTransfer OK\r"));
  EXPECT_EQ(peer.data, "good");
  EXPECT_EQ(EntriesIn(area), 1);
  EXPECT_EQ(ReadInArea("GOOD.BIN"), "good");
  EXPECT_EQ(sim.files.OpenCount(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileCommands, AnUploadWhoseEndOfTransmissionNeverComesIsDeletedAndEndsTheSession) {
  // The station sends all its data and the end of file, then falls silent. The bytes are complete,
  // but the file counts as received only once the transmission is ended too.
  peer.TypeUpload("U A LATE.BIN", "LATE.BIN", std::string(1000, 'l'), PeerStage::kNever,
                  PeerStage::kEof);
  peer.Type("B");
  const int before = OpenDescriptors();
  RunSession();
  EXPECT_FALSE(ExistsInArea("LATE.BIN"));
  EXPECT_EQ(EntriesIn(area), 0);
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 2u) << "no prompt after the transfer";
  // The end of file was acknowledged with 06 03; the server then gives up waiting and sends a
  // cancel with no reason, 18 00. The length is given because the text ends in a NUL.
  EXPECT_TRUE(replies[1].ends_with(std::string("\x06\x03\x18\x00", 4)));
  EXPECT_EQ(replies[1].find("Transfer"), std::string::npos);
  EXPECT_EQ(peer.LinesLeft(), 1u);
  EXPECT_TRUE(EndedByTheServer());
  EXPECT_EQ(sim.files.OpenCount(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileCommands, AnUploadThatLosesTheStationBeforeTheEndOfFileIsDeleted) {
  // Silence after the opening, after the header and during the data. Even the last, which may have
  // brought bytes, leaves nothing in plain YAPP.
  for (const PeerStage stage : {PeerStage::kInit, PeerStage::kHeader, PeerStage::kData}) {
    SCOPED_TRACE(static_cast<int>(stage));
    Bench fresh;
    fresh.peer.TypeUpload("U A LOST.BIN", "LOST.BIN", "lost", PeerStage::kNever, stage);
    fresh.peer.Type("B");
    fresh.RunSession();
    EXPECT_EQ(EntriesIn(fresh.area), 0);
    EXPECT_EQ(fresh.Replies().size(), 2u);
    EXPECT_TRUE(fresh.EndedByTheServer());
    EXPECT_EQ(fresh.sim.files.OpenCount(), 0);
  }
}

TEST_F(FileCommands, AnUploadArrivesHiddenAndAppearsOnlyWhenWhole) {
  // The starting value differs from an empty result, so the test also fails if the hook below is
  // never called.
  std::string seenMidway = "not looked";
  sim.files.beforeMoveIntoPlace = [&] {
    DirEntry entry;
    // The hook runs just before the data get their visible name. The search is one for ordinary
    // files, so an empty name means that the data on disk are still hidden from listings.
    seenMidway = sim.files.FindFirst((area + "*.*").c_str(), kSearchFiles, entry) ? entry.name : "";
  };
  peer.TypeUpload("U A NEW.BIN", "NEW.BIN", "whole");
  peer.Type("B");
  RunSession();
  EXPECT_EQ(seenMidway, "") << "nothing listed before the file is whole";
  EXPECT_EQ(ReadInArea("NEW.BIN"), "whole");
  EXPECT_EQ(EntriesIn(area), 1) << "no hidden file stays";
}

TEST_F(FileCommands, AnUploadOfANameWhoseUploadIsUnderWayIsRefusedAsExisting) {
  bool taken = false;
  // Stands for another upload in progress: a hidden file with the tag UPLOAD whose handle stays
  // open during the session.
  const FileHandle running = sim.files.CreateHidden((area + "BUSY.BIN").c_str(), "UPLOAD", taken);
  ASSERT_NE(running, kNoFile);
  peer.TypeUpload("U A BUSY.BIN", "BUSY.BIN", "second");
  peer.TypeUpload("u a busy.bin", "BUSY.BIN", "second");
  peer.TypeDownload("D A BUSY.BIN");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[1], "\r\rFile 'BUSY.BIN' already exists !!\r");
  EXPECT_EQ(replies[2], "\r\rFile 'BUSY.BIN' already exists !!\r");
  EXPECT_EQ(replies[3], NotFound("BUSY.BIN")) << "a file under way cannot be downloaded";
  // EntriesIn counts hidden files too. The one entry is the upload in progress, so neither attempt
  // created a second.
  EXPECT_EQ(EntriesIn(area), 1);
  sim.files.Close(running);
}

TEST_F(FileCommands, AnUploadWhoseNameAppearsMeanwhileIsRefusedAndItsDataRemoved) {
  // The other file appears after the upload has passed its first check for an existing name, and
  // in lower case. The move into place has to notice it and leave it alone.
  sim.files.beforeMoveIntoPlace = [&] { WriteInArea("late.bin", "the other one"); };
  peer.TypeUpload("U A LATE.BIN", "LATE.BIN", "mine");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 3u);
  // The whole transfer was received and acknowledged up to 06 04 before the name turned out to be
  // taken, so the refusal follows the protocol bytes and not the ready text.
  EXPECT_TRUE(replies[1].ends_with(std::string("\x06\x04") + "\r\rFile 'LATE.BIN' already exists !!\r"))
      << replies[1];
  EXPECT_EQ(ReadInArea("late.bin"), "the other one");
  EXPECT_EQ(EntriesIn(area), 1);
  EXPECT_EQ(sim.files.OpenCount(), 0);
}

TEST_F(FileCommands, UploadsLeftByAKilledServerAreRemovedAtStartButNotThoseUnderWay) {
  bool taken = false;
  for (const char* name : {"LEFT.BIN", "RUNS.BIN"}) {
    // Creating and closing at once gives what a killed server leaves: a tagged hidden file that
    // nobody holds open.
    sim.files.Close(sim.files.CreateHidden((area + name).c_str(), "UPLOAD", taken));
  }
  // A hidden file with a different tag is not an upload left behind and has to survive the
  // removal.
  sim.files.Close(sim.files.CreateHidden((area + "KEEP.BIN").c_str(), "OTHER", taken));
  // RUNS.BIN differs from LEFT.BIN only in being held open, and that alone saves it.
  const FileHandle running = sim.files.OpenHidden((area + "RUNS.BIN").c_str(), "UPLOAD");
  ASSERT_NE(running, kNoFile);
  RemoveLeftUploads(sim.files, config.areas);
  std::vector<std::string> left;
  HiddenEntry entry;
  for (bool more = sim.files.FindFirstHidden(area.c_str(), entry); more; more = sim.files.FindNextHidden(entry)) {
    left.push_back(std::string(entry.name) + " " + entry.tag);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"KEEP.BIN OTHER", "RUNS.BIN UPLOAD"}));
  sim.files.Close(running);
}

// --- extended YAPP: broken uploads kept for their resume ---

class UploadResume : public FileCommands {
 protected:
  // Keeping data takes two things: extended YAPP in the configuration and a peer whose header
  // carries a date.
  UploadResume() {
    config.yapp.extended = true;
    peer.dateField = "586F6DAF";
    // The age of hidden files follows the simulated clock, so expiry can be tested by advancing it
    // instead of waiting.
    sim.files.agingClock = &sim.clock;
  }

  // One session that uploads bytes as NAME.BIN and then says bye, unless
  // the upload is to break off.
  void Upload(const char* callsign, const std::string& bytes, PeerStage cancelAt = PeerStage::kNever) {
    sim.station.Connect(callsign);
    peer.TypeUpload("U A NAME.BIN", "NAME.BIN", bytes, cancelAt);
    // An upload that breaks off ends the session before another prompt. A B queued then would stay
    // in the peer and be typed in the next session.
    if (peer.silentAfter == std::string::npos) peer.Type("B");
    RunSession(callsign);
  }

  // The hidden files of the area: name, tag and size.
  std::vector<std::string> Hidden() {
    std::vector<std::string> found;
    HiddenEntry entry;
    for (bool more = sim.files.FindFirstHidden(area.c_str(), entry); more; more = sim.files.FindNextHidden(entry)) {
      // A kept upload reads NAME.BIN P.1000.G4ABC 512: the tag holds the announced size and the
      // callsign, and the last number is how many bytes are held.
      found.push_back(std::string(entry.name) + " " + entry.tag + " " + std::to_string(entry.size));
    }
    return found;
  }

  // Every byte value, the protocol's control bytes among them.
  static std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    // 37 is odd, so 256 steps in a row go through all 256 values: 11, 48, 85 and so on. Each full
    // packet then contains the bytes that YAPP uses for control.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
  }
  const std::string bytes_ = Bytes(1000);
};

TEST_F(UploadResume, ALinkLostMidwayKeepsTheDataHiddenForTheSameStationToResume) {
  // The peer stops after 512 bytes of data without cancelling. std::string::npos, set further on,
  // means that it does not stop.
  peer.silentAfter = 512;
  Upload("G4ABC-1", bytes_);
  EXPECT_TRUE(EndedByTheServer());
  EXPECT_EQ(Hidden(), std::vector<std::string>{"NAME.BIN P.1000.G4ABC-1 512"});
  EXPECT_EQ(EntriesIn(area), 1) << "nothing visible";

  peer.silentAfter = std::string::npos;
  sim.station.Connect("G4ABC-1");
  peer.TypeDownload("D A NAME.BIN");
  peer.Type("WA");
  peer.TypeUpload("U A NAME.BIN", "NAME.BIN", bytes_);
  peer.Type("B");
  RunSession("G4ABC-1");
  // The sent text still includes the first session, so the replies are counted from the end: the
  // goodbye is last, then the upload, the listing and the download.
  const std::vector<std::string> replies = Replies();
  ASSERT_GE(replies.size(), 4u);
  EXPECT_EQ(replies[replies.size() - 4], NotFound("NAME.BIN")) << "kept data are never downloadable";
  EXPECT_EQ(replies[replies.size() - 3], EmptyListing('A', 'Y', 'Y', "Files")) << "nor listed";
  // The resume answer is 15, a length of 8, then R, NUL, 512, NUL, C, NUL. The literal is split
  // after the first NUL because \0 followed by 512 would be read as an octal escape.
  EXPECT_TRUE(replies[replies.size() - 2].starts_with(
      "\rReady to receive file\r\x06\x01" + std::string("\x15\x08R\0" "512\0C\0", 10)))
      << replies[replies.size() - 2];
  EXPECT_TRUE(replies[replies.size() - 2].ends_with("\rTransfer OK\r"));
  EXPECT_EQ(peer.resumedAt, 512u);
  EXPECT_EQ(ReadInArea("NAME.BIN"), bytes_);
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
  EXPECT_EQ(sim.files.OpenCount(), 0);
}

TEST_F(UploadResume, AnotherStationOrAnotherSizeStartsAfreshAndTheKeptDataStay) {
  peer.silentAfter = 512;
  Upload("G4ABC", bytes_);
  peer.silentAfter = std::string::npos;
  // The same station and name, but 999 bytes: the announced size is part of the tag, so the 512
  // bytes held for 1000 do not match and the whole file is sent.
  Upload("G4ABC", bytes_.substr(0, 999));
  EXPECT_EQ(peer.resumedAt, std::string::npos);
  EXPECT_EQ(ReadInArea("NAME.BIN"), bytes_.substr(0, 999));
  // The finished file has to go, or the next upload of the same name would be refused as existing
  // before any resume is considered.
  ASSERT_TRUE(sim.files.Remove((area + "NAME.BIN").c_str()));
  Upload("G4XYZ", bytes_);
  EXPECT_EQ(peer.resumedAt, std::string::npos);
  EXPECT_EQ(ReadInArea("NAME.BIN"), bytes_);
  // Neither finished upload used or removed what G4ABC left, so it can still resume with the
  // 1000-byte file.
  EXPECT_EQ(Hidden(), std::vector<std::string>{"NAME.BIN P.1000.G4ABC 512"});
}

TEST_F(UploadResume, ABadChecksumCancelsKeepsWhatCameBeforeAndIsResumable) {
  // The packet at offset 512 arrives with a wrong checksum. Only the two packets before it count
  // as good, so exactly 512 bytes are kept.
  peer.badChecksumAt = 512;
  Upload("G4ABC", bytes_);
  // 0x0e is the length of the reason, 14 characters. The literal is split because the C of
  // Checksum is a hex digit and would be drawn into the escape before it.
  EXPECT_NE(sim.station.Sent().find(std::string("\x18\x0e" "Checksum error")), std::string::npos);
  // Unlike a lost link, this break leaves the station connected: it gets a reply and the session
  // goes on, yet the data are kept all the same.
  EXPECT_TRUE(Replies()[1].ends_with("\r\rTransfer aborted\r"));
  EXPECT_EQ(Hidden(), std::vector<std::string>{"NAME.BIN P.1000.G4ABC 512"});
  peer.badChecksumAt = std::string::npos;
  Upload("G4ABC", bytes_);
  EXPECT_EQ(peer.resumedAt, 512u);
  EXPECT_EQ(ReadInArea("NAME.BIN"), bytes_);
}

TEST_F(UploadResume, ACancelDiscardsTheDataAndAStationWithoutDateResumesPlain) {
  peer.silentAfter = 256;
  Upload("G4ABC", bytes_);
  EXPECT_EQ(Hidden(), std::vector<std::string>{"NAME.BIN P.1000.G4ABC 256"});
  peer.silentAfter = std::string::npos;
  // Without a date the resume answer drops the C part: 15, a length of 6, then R, NUL, 256, NUL.
  // What is held is offered all the same.
  peer.dateField.clear();
  // The station takes up the resume and then cancels during the data. A cancel is its own decision
  // to give up, so the held bytes go too.
  Upload("G4ABC", bytes_, PeerStage::kData);
  EXPECT_NE(sim.station.Sent().find(std::string("\x15\x06R\0" "256\0", 8)), std::string::npos)
      << "a resume answer without C";
  EXPECT_EQ(Hidden(), std::vector<std::string>{}) << "the station's cancel discards";
  EXPECT_EQ(EntriesIn(area), 0);
}

// A station that cannot resume (the Linux `call` stops at any NAK to its
// header) must not be offered the same resume again and again: once it has
// ignored the answer, the next try starts afresh. Only a lost link keeps what
// is held, as korvane-station without --resume relies on.
TEST_F(UploadResume, AResumeAnswerTheStationIgnoresDiscardsWhatIsHeld) {
  struct Case {
    const char* name;
    std::string instead;  // what the station sends after the answer, if anything
    bool drops;           // then the station drops the link
    bool sessionGoesOn;
    bool kept;
  };
  // The held data survive only the last case, where the link went before the station could react.
  // Silence, a stray key and a cancel all mean that the answer arrived and was not taken up.
  const Case cases[] = {
      {"silence until the time-out", "", false, false, false},
      {"a key typed, then silence", "\r", false, false, false},
      {"a cancel", std::string("\x18\x00", 2), false, true, false},
      {"the link dropped at once", "", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with 512 bytes held from a broken upload; the second upload then gets the
    // resume answer and ignores it.
    peer.silentAfter = 512;
    Upload("G4ABC", bytes_);
    ASSERT_EQ(Hidden(), std::vector<std::string>{"NAME.BIN P.1000.G4ABC 512"});

    peer.silentAfter = std::string::npos;
    peer.takesResume = false;
    peer.insteadOfResume = c.instead;
    peer.dropsWhenSilent = c.drops;
    // Drops the text of earlier sessions; the later clearing lets the third upload find its own
    // reply at index 1.
    sim.station.ClearSent();
    sim.station.Connect("G4ABC");
    peer.TypeUpload("U A NAME.BIN", "NAME.BIN", bytes_);
    // B is queued only where another prompt will come. In the other cases it would stay untyped
    // and upset the count of lines left.
    if (c.sessionGoesOn) peer.Type("B");
    RunSession("G4ABC");
    EXPECT_EQ(peer.resumedAt, 512u) << "the resume was offered";
    EXPECT_EQ(peer.LinesLeft(), 0u);
    EXPECT_EQ(Hidden(), c.kept ? std::vector<std::string>{"NAME.BIN P.1000.G4ABC 512"} : std::vector<std::string>{});
    EXPECT_EQ(EntriesIn(area), c.kept ? 1 : 0);

    // The third upload is an ordinary one and shows what is left to resume: 512 again after the
    // dropped link, a fresh start with 06 06 after the others.
    peer.takesResume = true;
    peer.dropsWhenSilent = false;
    sim.station.ClearSent();
    Upload("G4ABC", bytes_);
    const std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), 3u);
    const std::string answer = c.kept ? std::string("\x15\x08R\0" "512\0C\0", 10) : std::string("\x06\x06");
    EXPECT_TRUE(replies[1].starts_with("\rReady to receive file\r\x06\x01" + answer)) << replies[1];
    EXPECT_EQ(peer.resumedAt, c.kept ? 512u : std::string::npos);
    EXPECT_EQ(ReadInArea("NAME.BIN"), bytes_);
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    EXPECT_EQ(sim.files.OpenCount(), 0);
    // The next case uploads the same name and would be refused if the file were still there.
    ASSERT_TRUE(sim.files.Remove((area + "NAME.BIN").c_str()));
  }
}

// A station that went on from the resume answer took it up: whatever breaks
// the resumed upload then keeps what came, as a break of any upload does.
TEST_F(UploadResume, OnceTheResumedDataFlowABreakKeepsWhatCame) {
  for (const bool drops : {false, true}) {
    SCOPED_TRACE(drops ? "the link dropped" : "silence until the time-out");
    peer.silentAfter = 512;
    Upload("G4ABC", bytes_);
    // The point of silence counts from the start of the file, so after resuming at 512 the station
    // sends 256 more bytes and stops. The held data have to grow to 768, not start over.
    peer.silentAfter = 768;
    peer.dropsWhenSilent = drops;
    Upload("G4ABC", bytes_);
    EXPECT_EQ(peer.resumedAt, 512u);
    EXPECT_EQ(Hidden(), std::vector<std::string>{"NAME.BIN P.1000.G4ABC 768"});
    peer.silentAfter = std::string::npos;
    peer.dropsWhenSilent = false;
    Upload("G4ABC", bytes_);
    EXPECT_EQ(peer.resumedAt, 768u);
    EXPECT_EQ(ReadInArea("NAME.BIN"), bytes_);
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    ASSERT_TRUE(sim.files.Remove((area + "NAME.BIN").c_str()));
  }
}

TEST_F(UploadResume, TooLittleRoomForTheRestKeepsWhatIsHeldForLater) {
  peer.silentAfter = 512;
  Upload("G4ABC", bytes_);
  peer.silentAfter = std::string::npos;
  // 512 of the 1000 bytes are held, so 488 are still to come. 487 is one byte short and the upload
  // is refused with the held data intact; 488 fits exactly. Asking for room for the whole file
  // would refuse both.
  sim.files.freeSpace = 487;
  Upload("G4ABC", bytes_);
  EXPECT_EQ(peer.nakReason, "Out Of Disc Space");
  EXPECT_EQ(Hidden(), std::vector<std::string>{"NAME.BIN P.1000.G4ABC 512"});
  sim.files.freeSpace = 488;
  Upload("G4ABC", bytes_);
  EXPECT_EQ(peer.resumedAt, 512u);
  EXPECT_EQ(ReadInArea("NAME.BIN"), bytes_);
}

// A resume goes on towards the size announced: data of a header that
// announced none, or more data than it announced, could never be taken up
// and are not kept when the upload breaks; nor are data cancelled for want
// of room.
TEST_F(UploadResume, DataNoResumeCouldTakeUpAreNotKept) {
  struct Row {
    const char* name;
    const char* announced;
    int64_t room;
    std::vector<std::string> kept;
  };
  // The station sends 512 bytes in each row and falls silent. They are kept if they do not exceed
  // a size announced above 0: with 512 announced they are, with 300 they are not. In the last row
  // 256 bytes fit in the room of 400, and the next packet brings the cancel.
  const Row rows[] = {
      {"a header of 0", "0", kFreeK * 1024, {}},
      {"more data than announced", "300", kFreeK * 1024, {}},
      {"as much as announced", "512", kFreeK * 1024, {"NAME.BIN P.512.G4ABC 512"}},
      {"less than announced", "1000", kFreeK * 1024, {"NAME.BIN P.1000.G4ABC 512"}},
      {"data past the room, then silence", "300", 400, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim.files.freeSpace = row.room;
    peer.announcedSize = row.announced;
    peer.silentAfter = 512;
    Upload("G4ABC", bytes_);
    EXPECT_EQ(Hidden(), row.kept);
    EXPECT_EQ(EntriesIn(area), row.kept.empty() ? 0 : 1);
    EXPECT_EQ(sim.files.OpenCount(), 0);
    for (const std::string& kept : row.kept) {
      // Cuts the tag out of the listed text: NAME.BIN and a blank take 9 characters, and the last
      // blank stands before the size. In NAME.BIN P.512.G4ABC 512 that leaves P.512.G4ABC.
      ASSERT_TRUE(sim.files.RemoveHidden((area + "NAME.BIN").c_str(), kept.substr(9, kept.rfind(' ') - 9).c_str()));
    }
  }
}

TEST_F(UploadResume, NothingIsKeptInPlainYappNorWithNoHoursToKeep) {
  for (const bool extended : {false, true}) {
    SCOPED_TRACE(extended);
    config.yapp.extended = extended;
    // Each round lacks one condition only: plain YAPP with 24 hours to keep, then extended YAPP
    // with 0 hours. Either has to be enough for nothing to be kept.
    config.yapp.keepPartialHours = extended ? 0 : 24;
    peer.silentAfter = 512;
    Upload("G4ABC", bytes_);
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    EXPECT_EQ(EntriesIn(area), 0);
  }
}

// A stop of the server tells the station and logs it; what came of an
// upload stays for a resume in extended YAPP (the station was told and
// may go on after the restart), and nothing stays in plain YAPP.
TEST_F(UploadResume, AStopTellsTheStationAndKeepsTheDataOnlyInExtendedYapp) {
  for (const bool extended : {true, false}) {
    SCOPED_TRACE(extended);
    config.yapp.extended = extended;
    sim.station.ClearSent();
    peer.silentAfter = 512;
    // The stop is due 60 seconds on, when the station has sent its 512 bytes and gone silent. The
    // outcome expected below, stopped and not timed out, depends on its coming before the server
    // gives up waiting.
    sim.keyboard.Press({0, kScanStop}, sim.clock.Now() + 60000);
    Upload("G4ABC", bytes_);
    EXPECT_NE(sim.station.Sent().find("\x18\x12Server is stopping"), std::string::npos);
    EXPECT_EQ(sim.station.Sent().find("Transfer aborted"), std::string::npos) << "the session ends without a reply";
    EXPECT_TRUE(EndedByTheServer());
    const std::vector<TransferEvent> ended = log.Ended();
    ASSERT_FALSE(ended.empty());
    // The log goes on over both rounds, so the last event belongs to the current one.
    EXPECT_EQ(ended.back().outcome, TransferOutcome::kStopped);
    EXPECT_EQ(ended.back().bytesMoved, 512);
    EXPECT_EQ(Hidden(), extended ? std::vector<std::string>{"NAME.BIN P.1000.G4ABC 512"} : std::vector<std::string>{});
    EXPECT_EQ(EntriesIn(area), extended ? 1 : 0);
    // The first round's kept data have to be removed, or the plain round would find them in the
    // area.
    if (extended) {
      ASSERT_TRUE(sim.files.RemoveHidden((area + "NAME.BIN").c_str(), "P.1000.G4ABC"));
    }
  }
}

TEST_F(UploadResume, KeptDataExpireAfterTheirHoursOnTheClock) {
  peer.silentAfter = 512;
  Upload("G4ABC", bytes_);
  // A second file of the same name is held next to the first: the callsign in the tag keeps them
  // apart.
  Upload("G4XYZ", bytes_);
  ASSERT_EQ(Hidden().size(), 2u);
  // After 23 hours both stay. One more hour brings their age to the 24 allowed, or a little over
  // by the time the sessions took, and both go.
  sim.clock.Advance(23 * 3600 * 1000);
  RemoveExpiredUploads(sim.files, config.areas, 24);
  EXPECT_EQ(Hidden().size(), 2u);
  sim.clock.Advance(3600 * 1000);
  RemoveExpiredUploads(sim.files, config.areas, 24);
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(FileCommands, AnUploadTooBigForTheFreeSpaceIsRefusedAndLeavesNoFile) {
  // 100 bytes into 99 are refused at the header, and 99 bytes fit exactly.
  sim.files.freeSpace = 99;
  peer.TypeUpload("U A BIG.BIN", "BIG.BIN", std::string(100, 'b'));
  peer.TypeUpload("U A FITS.BIN", "FITS.BIN", std::string(99, 'f'));
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 4u);
  // 0x11 is 17, the length of the reason. 15 refuses the header, so no data are sent, and the
  // session goes on with the next upload.
  EXPECT_EQ(replies[1], "\rReady to receive file\r\x06\x01\x15\x11Out Of Disc Space\r\rTransfer aborted\r");
  EXPECT_EQ(peer.nakReason, "Out Of Disc Space");
  EXPECT_TRUE(replies[2].ends_with("\rTransfer OK\r"));
  EXPECT_FALSE(ExistsInArea("BIG.BIN"));
  EXPECT_EQ(ReadInArea("FITS.BIN"), std::string(99, 'f'));
}

// The hidden files an upload left in area A: name, tag and size.
std::vector<std::string> HiddenIn(Bench& bench) {
  std::vector<std::string> found;
  HiddenEntry entry;
  for (bool more = bench.sim.files.FindFirstHidden(bench.area.c_str(), entry); more;
       more = bench.sim.files.FindNextHidden(entry)) {
    found.push_back(std::string(entry.name) + " " + entry.tag + " " + std::to_string(entry.size));
  }
  return found;
}

// The room an area has holds for the data that arrive, whatever the header
// announced: a header above it is refused, data that would pass it are
// cancelled with the same reason, and nothing of them stays, not even for a
// resume. The log tells what was stored. Data beyond what was announced are
// stored as ever where they fit.
TEST(UploadRoom, HoldsForTheDataThatArriveWhateverTheHeaderAnnounced) {
  enum class End { kStored, kRefused, kCancelled };
  struct Row {
    const char* announced;
    int64_t room;  // the 1000 bytes sent: below, at and above
    End end;
    int64_t moved;
  };
  // The peer sends packets of 256. With 999 free, three make 768 and the last 232 would reach
  // 1000, so the upload is cancelled with 768 moved. An announced size above the room is refused
  // with 0 moved, even where the 1000 bytes sent would fit, as with 1500 announced and 1000 free.
  const Row rows[] = {
      {"0", 999, End::kCancelled, 768},     {"500", 999, End::kCancelled, 768},
      {"1000", 999, End::kRefused, 0},      {"1500", 999, End::kRefused, 0},
      {"0", 1000, End::kStored, 1000},      {"500", 1000, End::kStored, 1000},
      {"1000", 1000, End::kStored, 1000},   {"1500", 1000, End::kRefused, 0},
      {"0", 2000, End::kStored, 1000},      {"500", 2000, End::kStored, 1000},
      {"1000", 2000, End::kStored, 1000},   {"1500", 2000, End::kStored, 1000},
  };
  const std::string bytes(1000, 'u');
  // The reason with its length byte. The byte put before it tells the two refusals apart: 15
  // answers a header, 18 cancels data already flowing.
  const std::string noSpace = "\x11Out Of Disc Space";
  for (const bool extended : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(extended ? "extended, " : "plain, ") + "announced " + row.announced + ", room " +
                   std::to_string(row.room));
      Bench b;
      b.config.yapp.extended = extended;
      // In extended YAPP data could be kept, and with a dated header nothing but the lack of room
      // speaks against it; the check for hidden files below relies on that.
      if (extended) b.peer.dateField = "586F6DAF";
      b.sim.files.freeSpace = row.room;
      b.peer.announcedSize = row.announced;
      b.peer.TypeUpload("U A UP.BIN", "UP.BIN", bytes);
      b.peer.Type("B");
      b.RunSession();
      const std::vector<std::string> replies = b.Replies();
      ASSERT_EQ(replies.size(), 3u);
      const std::string& reply = replies[1];
      switch (row.end) {
        case End::kStored:
          EXPECT_TRUE(reply.ends_with("\rTransfer OK\r")) << Escaped(reply);
          EXPECT_EQ(b.ReadInArea("UP.BIN"), bytes);
          break;
        case End::kRefused:
          EXPECT_NE(reply.find("\x15" + noSpace), std::string::npos) << Escaped(reply);
          EXPECT_TRUE(reply.ends_with("\r\rTransfer aborted\r")) << Escaped(reply);
          break;
        case End::kCancelled:
          EXPECT_NE(reply.find("\x18" + noSpace), std::string::npos) << Escaped(reply);
          EXPECT_TRUE(reply.ends_with("\r\rTransfer aborted\r")) << Escaped(reply);
          break;
      }
      EXPECT_EQ(EntriesIn(b.area), row.end == End::kStored ? 1 : 0);
      EXPECT_EQ(HiddenIn(b), std::vector<std::string>{});
      EXPECT_EQ(b.sim.files.OpenCount(), 0);
      const std::vector<TransferEvent> ended = b.log.Ended();
      ASSERT_EQ(ended.size(), 1u);
      // The log gives the size as announced, not the 1000 bytes sent; what was stored is in
      // bytesMoved.
      EXPECT_EQ(ended[0].size, std::stoll(row.announced));
      EXPECT_EQ(ended[0].bytesMoved, row.moved);
      // Refused at the header or cancelled during the data, an upload without room has the same
      // outcome and reason in the log; only the bytes moved differ.
      EXPECT_EQ(ended[0].outcome, row.end == End::kStored ? TransferOutcome::kOk : TransferOutcome::kRefused);
      EXPECT_STREQ(ended[0].reason, row.end == End::kStored ? "" : "Out Of Disc Space");
    }
  }
}

// A disk that fills up under the server's bytes held back: what the log
// says moved is what reached the file, not what the station sent before the
// write that failed; and what is kept for a resume is the same.
TEST(UploadRoom, TheLogTellsWhatWasStoredWhenAWriteFailsLate) {
  for (const bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "plain");
    Bench b;
    b.config.yapp.extended = extended;
    if (extended) b.peer.dateField = "586F6DAF";
    b.peer.TypeUpload("U A UP.BIN", "UP.BIN", std::string(200000, 'u'));
    b.peer.Type("B");
    {
      // The block confines the limit on file sizes to the session, so the checks after it run
      // without one.
      const sim::FileSizeLimit limit(100000);
      ASSERT_TRUE(limit.Set());
      b.RunSession();
    }
    EXPECT_TRUE(b.Replies()[1].ends_with("\r\rTransfer aborted\r"));
    const std::vector<TransferEvent> ended = b.log.Ended();
    ASSERT_EQ(ended.size(), 1u);
    // 390 packets of 256 make 99840 bytes, so the last 160 come from a packet stored in part. The
    // log has to count bytes that reached the file, not packets received.
    EXPECT_EQ(ended[0].bytesMoved, 100000);
    // The tag holds the announced 200000 and the size is the 100000 stored, so a resume would
    // start where the file really ends.
    EXPECT_EQ(HiddenIn(b), extended ? std::vector<std::string>{"UP.BIN P.200000.G4ABC 100000"}
                                    : std::vector<std::string>{});
  }
}

TEST_F(FileCommands, AFileThatCannotBeCreatedGetsTheCreationErrorAndNoTransfer) {
  sim.files.failCreates = true;
  peer.TypeUpload("U A NEW.TXT", "NEW.TXT", "x");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 3u);
  // The file is created before the station is told to send, so the ready text and the YAPP bytes
  // are missing from this reply.
  EXPECT_EQ(replies[1], "\r\rError in creating file 'NEW.TXT' !!\r");
  EXPECT_EQ(EntriesIn(area), 0);
}

TEST_F(FileCommands, AnUploadIntoAnAreaPathEndingInABackslashLandsInThatDirectory) {
  std::string path = area;
  // Replaces the final slash. On a file system where a backslash is an ordinary character, joining
  // path and name without translating it would create a file named area\UP.TXT next to the
  // directory.
  path.back() = '\\';
  SetArea('A', path, "Files", true, true);
  peer.TypeUpload("U A UP.TXT", "UP.TXT", "up");
  peer.TypeDownload("D A UP.TXT");
  peer.Type("WA");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(ReadInArea("UP.TXT"), "up");
  EXPECT_EQ(peer.data, "up");
  // Two bytes show as 0K, both in the entry and in the total.
  EXPECT_EQ(replies[3], kHeader + Row('A', 'Y', 'Y', "Files") + "\r" + "UP.TXT           0K \r" +
                            "\rTotal 1 file(s) in      0K,      777K free\r");
}

// --- listings through the session ---

TEST_F(FileCommands, EveryListedNameDownloadsAsListed) {
  WriteInArea("readme.txt", "1");
  WriteInArea("Mixed.Bin", "22");
  WriteInArea("UPPER", "333");
  // Too long for eight characters and with a blank in it, this name could not be typed back as
  // listed, so the listing leaves it out.
  WriteInArea("not listed.txt", "x");
  peer.Type("W A");
  peer.Type("B");
  RunSession();
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 3u);
  // Names are shown in their own letter case but ordered without regard to it: by byte value UPPER
  // would come before readme.txt.
  const std::string entries = "Mixed.Bin        0K readme.txt       0K UPPER            0K \r";
  EXPECT_NE(replies[1].find(entries), std::string::npos);
  for (const char* name : {"Mixed.Bin", "readme.txt", "UPPER"}) {
    SCOPED_TRACE(name);
    Bench fresh;
    fresh.WriteInArea(name, "bytes");
    // The name is typed exactly as the listing shows it, in a bench that holds only that file.
    fresh.peer.TypeDownload(std::string("D A ") + name);
    fresh.peer.Type("B");
    fresh.RunSession();
    EXPECT_EQ(fresh.peer.data, "bytes");
  }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// --- what the transfer log is told ---

TEST(TransferLogOfFileCommands, EachEndOfATransferIsToldWithItsFigures) {
  struct Row {
    const char* name;
    // Queues the transfer and sets up what goes wrong with it, such as a key press or a shortage
    // of room.
    std::function<void(Bench&)> act;
    char command;
    const char* file;
    int64_t size, moved;
    TransferOutcome outcome;
    const char* reason;
  };
  const std::string data(700, 'd');
  // The size is -1 where the refusal comes before any size is known, for a missing file or a name
  // already taken. Bytes moved are 0 for a download stopped at the header and all 700 for one
  // stopped at the end of file, so a failed outcome can go with a full count.
  const std::vector<Row> rows = {
      {"download", [&](Bench& b) { b.peer.TypeDownload("D A DATA.BIN"); }, 'D', "DATA.BIN", 700, 700,
       TransferOutcome::kOk, ""},
      {"download cancelled by the station",
       [&](Bench& b) { b.peer.TypeDownload("D A DATA.BIN", PeerStage::kHeader); }, 'D', "DATA.BIN", 700, 0,
       TransferOutcome::kCancelledByStation, ""},
      // Answered with a cancel of ours, but the station's cancel it stays.
      {"download cancelled by the station at the end of file",
       [&](Bench& b) { b.peer.TypeDownload("D A DATA.BIN", PeerStage::kEof); }, 'D', "DATA.BIN", 700, 700,
       TransferOutcome::kCancelledByStation, ""},
      {"download cancelled with ESC",
       [&](Bench& b) {
         // The station falls silent at the header, and ESC comes after 2 seconds. Without the key
         // the same silence would end as a time-out.
         b.peer.TypeDownload("D A DATA.BIN", PeerStage::kNever, PeerStage::kHeader);
         b.sim.keyboard.PressEsc(2000);
       },
       'D', "DATA.BIN", 700, 0, TransferOutcome::kCancelledLocally, ""},
      {"download timed out", [&](Bench& b) { b.peer.TypeDownload("D A DATA.BIN", PeerStage::kNever, PeerStage::kEof); },
       'D', "DATA.BIN", 700, 700, TransferOutcome::kTimeout, ""},
      {"download losing the station",
       [&](Bench& b) {
         b.peer.TypeDownload("D A DATA.BIN", PeerStage::kNever, PeerStage::kEof);
         // The same silence as in the timed-out download, but the link drops after 60 seconds,
         // while the server still waits; the outcome tells the two apart.
         b.sim.station.Drop(60000);
       },
       'D', "DATA.BIN", 700, 700, TransferOutcome::kLinkLost, ""},
      {"download of a missing file", [&](Bench& b) { b.peer.Type("D A NONE.BIN"); }, 'D', "NONE.BIN", -1, 0,
       TransferOutcome::kRefused, "not found"},
      {"upload", [&](Bench& b) { b.peer.TypeUpload("U A NEW.BIN", "NEW.BIN", "four"); }, 'U', "NEW.BIN", 4, 4,
       TransferOutcome::kOk, ""},
      {"upload too big",
       [&](Bench& b) {
         // One byte less than the four to be sent. The size is known from the header by then, so
         // the log shows 4 and not -1.
         b.sim.files.freeSpace = 3;
         b.peer.TypeUpload("U A NEW.BIN", "NEW.BIN", "four");
       },
       'U', "NEW.BIN", 4, 0, TransferOutcome::kRefused, "Out Of Disc Space"},
      {"upload over a file", [&](Bench& b) { b.peer.TypeUpload("U A DATA.BIN", "DATA.BIN", "four"); }, 'U',
       "DATA.BIN", -1, 0, TransferOutcome::kRefused, "already exists"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench;
    // Every case finds DATA.BIN with 700 bytes: the downloads read it, and the upload over a file
    // needs it to be there.
    bench.WriteInArea("DATA.BIN", data);
    row.act(bench);
    bench.peer.Type("B");
    bench.RunSession();
    const std::vector<sim::RecordingTransferLog::Entry>& entries = bench.log.entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.front().kind, sim::RecordingTransferLog::Kind::kConnected);
    EXPECT_EQ(entries.front().callsign, "G4ABC");
    EXPECT_EQ(entries.back().kind, sim::RecordingTransferLog::Kind::kDisconnected);
    const std::vector<TransferEvent> ended = bench.log.Ended();
    ASSERT_EQ(ended.size(), 1u);
    const TransferEvent& event = ended[0];
    EXPECT_EQ(event.command, row.command);
    EXPECT_EQ(event.area, 'A');
    EXPECT_STREQ(event.name, row.file);
    EXPECT_EQ(event.size, row.size);
    // No resume takes part in these cases, so each transfer starts at the beginning of its file.
    EXPECT_EQ(event.startOffset, 0);
    EXPECT_EQ(event.bytesMoved, row.moved);
    EXPECT_EQ(event.outcome, row.outcome);
    EXPECT_STREQ(event.reason, row.reason);
    // A transfer that ran was started first; a refusal before it was not.
    const bool ran = std::string(row.reason) != "not found" && std::string(row.reason) != "already exists";
    // Connected, started, ended and disconnected make 4 entries; without the start there are 3. An
    // upload refused for lack of room counts as run, because that is found only when the header
    // arrives.
    EXPECT_EQ(entries.size(), ran ? 4u : 3u);
  }
}

}  // namespace
}  // namespace korvane
