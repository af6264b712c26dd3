// SPDX-License-Identifier: GPL-2.0-or-later
#include "yapp/transfer_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "display/window_texts.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/station_transcript.h"

namespace korvane {
namespace {

using testing::Escaped;
using testing::FileBytes;
using testing::ParseTranscript;
using testing::Transcript;
using testing::TranscriptStation;

constexpr int16_t kPort = 1;
// 2 to the 40th bytes, more than the largest size a header in these tests announces (6442450945).
// A run that leaves the free space at this default is therefore never refused or cancelled for
// lack of room.
constexpr int64_t kPlenty = int64_t{1} << 40;

// File services whose free space the test decides, which remember where it
// was asked, and count the read requests.
class WatchedFiles : public Files {
 public:
  // Apart from Read and FreeSpace, the calls go through to the simulated files untouched. Faults
  // set on sim.files, such as failWritesAfter, thus still reach an engine that was given this
  // wrapper.
  explicit WatchedFiles(sim::SimFiles& base) : base_(base) {}
  // Returned for whatever directory is asked about. A test may set -1, which the engine takes as
  // unknown free space and accepts the upload.
  int64_t answer = kPlenty;
  // One entry for each call of FreeSpace, in order, so a test can check the number of requests as
  // well as the directory.
  std::vector<std::string> asked;
  int reads = 0;

  FileHandle OpenRead(const char* path) override { return base_.OpenRead(path); }
  FileHandle Create(const char* path) override { return base_.Create(path); }
  // Counts before forwarding, so a read that returns nothing or fails is counted too. The test of
  // one read per packet depends on that, because a file of whole packets needs a last, empty read.
  int64_t Read(FileHandle f, uint8_t* b, size_t n) override {
    ++reads;
    return base_.Read(f, b, n);
  }
  int64_t Write(FileHandle f, const uint8_t* b, size_t n) override { return base_.Write(f, b, n); }
  bool Close(FileHandle file) override { return base_.Close(file); }
  bool Remove(const char* path) override { return base_.Remove(path); }
  bool FindFirst(const char* p, int a, DirEntry& e) override { return base_.FindFirst(p, a, e); }
  bool FindNext(DirEntry& entry) override { return base_.FindNext(entry); }
  // The simulated files are not asked at all. The path is copied into a string, so the record
  // stays valid whatever the caller does with its buffer afterwards.
  int64_t FreeSpace(const char* directory) override {
    asked.emplace_back(directory);
    return answer;
  }
  int64_t Seek(FileHandle f, int64_t offset) override { return base_.Seek(f, offset); }
  FileHandle Duplicate(FileHandle f) override { return base_.Duplicate(f); }
  bool GetFileTime(FileHandle f, uint16_t& d, uint16_t& t) override { return base_.GetFileTime(f, d, t); }
  bool SetFileTime(FileHandle f, uint16_t d, uint16_t t) override { return base_.SetFileTime(f, d, t); }
  FileHandle CreateHidden(const char* p, const char* tag, bool& taken) override {
    return base_.CreateHidden(p, tag, taken);
  }
  FileHandle OpenHidden(const char* p, const char* tag) override { return base_.OpenHidden(p, tag); }
  bool RenameHidden(const char* p, const char* from, const char* to) override {
    return base_.RenameHidden(p, from, to);
  }
  bool MoveIntoPlace(const char* p, const char* tag, bool& taken) override {
    return base_.MoveIntoPlace(p, tag, taken);
  }
  bool RemoveHidden(const char* p, const char* tag) override { return base_.RemoveHidden(p, tag); }
  bool RemoveHeldHidden(const char* p, const char* tag, FileHandle held) override {
    return base_.RemoveHeldHidden(p, tag, held);
  }
  bool FindFirstHidden(const char* d, HiddenEntry& e) override { return base_.FindFirstHidden(d, e); }
  bool FindNextHidden(HiddenEntry& entry) override { return base_.FindNextHidden(entry); }

 private:
  // Only a reference: the simulated files must outlive the wrapper. TransferRun ensures it by
  // declaring sim before files.
  sim::SimFiles& base_;
};

// What the window showed when the machine reached Start, before the screen
// was cleared.
struct WindowAtStart {
  std::string headerLine;   // columns 12 to 42 of row 4, inside the box
  std::string byteCount;    // columns 12 to 23 of row 5
  std::string messageLine;  // the 38 columns of the message line
};

// Keeps the pairs of states in the order the engine reports them and takes a picture of the window
// when Start is entered. A second run of the same engine adds to changes but replaces atStart, so
// atStart shows the last run only.
class StateLog : public TransferTrace {
 public:
  explicit StateLog(sim::SimScreen& screen) : screen_(screen) {}
  std::vector<std::pair<TransferState, TransferState>> changes;
  WindowAtStart atStart;

  void StateChanged(TransferState from, TransferState to) override {
    changes.emplace_back(from, to);
    if (to == Start) {
      // The arguments are column, row and width: 31 characters from column 12 end in column 42,
      // and 12 characters from column 12 end in column 23. The text must be read here, inside the
      // callback, since the screen is blank once RunTransfer has returned.
      atStart = {screen_.Text(12, 4, 31), screen_.Text(12, 5, 12), screen_.Text(3, 8, 38)};
    }
  }

 private:
  sim::SimScreen& screen_;
};

// The status messages written on the screen, in order, as their indices;
// the blank message and the frame's fixed title and hint are left out.
std::string MessagesShown(const std::string& written) {
  // Slides over all bytes written and looks for a status text at each position. A normal download
  // gives "4 5 7 8 9". A message written twice in a row appears twice, so the expected strings in
  // the rows also fix how often the engine writes each message.
  std::string shown;
  for (size_t at = 0; at < written.size();) {
    // 0 stands for "no text starts here" and also keeps the inner loop going. That works only
    // because the search begins at kMessageInitializing, above index 0; if index 0 were searched,
    // a match there would look like none.
    int found = 0;
    for (int m = kMessageInitializing; m < kStatusMessageCount && found == 0; ++m) {
      if (written.compare(at, kStatusMessageWidth, kStatusMessages[m]) == 0) found = m;
    }
    if (found == 0) {
      // Texts of other kinds stand between the messages, so the search moves on by a single byte.
      // Near the end compare takes just the bytes that remain and reads nothing beyond them.
      ++at;
      continue;
    }
    if (!shown.empty()) shown += ' ';
    shown += std::to_string(found);
    // Steps over the whole text just found, so that none of its bytes are looked at again as the
    // start of another message.
    at += kStatusMessageWidth;
  }
  return shown;
}

enum class Direction { kSend, kReceive };

// What goes wrong in a run; the defaults mean nothing does. The two After values count bytes, with
// -1 for no fault. With failWritesAfter = 300 and packets of 256, the first write succeeds and the
// second, which would reach 512, fails.
struct Faults {
  int64_t freeSpace = kPlenty;
  int64_t failWritesAfter = -1;
  int64_t failReadsAfter = -1;
  bool failCloses = false;
};

// 2024-03-15 13:45:30 in DOS form, and the same date text in a header.
constexpr DosDateTime kFileDate{(2024 - 1980) << 9 | 3 << 5 | 15, 13 << 11 | 45 << 5 | 30 / 2};

// How a row uses extended YAPP; a default one is a plain transfer. For held, 0 differs from -1:
// the engine is still given a ResumeSource, but one without bytes, while -1 gives it none. A
// stored of -1 and an empty resumeOffer mean that the row does not check them.
struct Extended {
  bool on = false;
  /// Receiving: bytes of the file that an earlier broken upload left; -1
  /// for none at all.
  int64_t held = -1;
  /// Sending: the file has kFileDate as its time of last change.
  bool dated = false;
  /// Receiving: the date the stored file should end with; none: unchanged.
  std::optional<DosDateTime> storedDate{};
  /// Receiving: bytes the file holds at the end, for a transfer not OK.
  int64_t stored = -1;
  /// Receiving: what became of the resume answer, where the row says.
  std::optional<ResumeOffer> resumeOffer{};
};

// What a broken upload left: the first bytes of the file, in a file of
// their own that the engine writes on in.
class HeldUpload : public ResumeSource {
 public:
  // Path and bytes are copied, so temporaries may be passed, as the tests do with substr. Files is
  // kept by reference and must outlive this object.
  HeldUpload(Files& files, const std::string& path, const std::string& bytes) : files_(files), path_(path), bytes_(bytes) {}
  // Offers the held bytes only if they fit in the announced size: with 100 held, a header of 300
  // gives 100, and a header of 50 would give 0 and leave file alone. Writing the bytes leaves the
  // new handle positioned behind them, so the engine's next write continues at byte 100. The
  // finished upload is therefore found under path_ and not under the name given to Receive.
  int64_t Resume(int64_t size, FileHandle& file) override {
    if (static_cast<size_t>(size) < bytes_.size()) return 0;
    file = files_.Create(path_.c_str());
    files_.Write(file, reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
    return static_cast<int64_t>(bytes_.size());
  }

 private:
  Files& files_;
  std::string path_;
  std::string bytes_;
};

// One row of the tables below. The transcript alternates what the station sends and what the
// server must send; data(100,200) in it means 200 bytes from offset 100 of the fileSize bytes the
// run makes. The size a header announces is separate text, so a row can announce 3000000000 and
// have a fileSize of 0. Faults and extended come last with defaults, so plain rows leave them out.
struct Scenario {
  std::string name;
  Direction direction;
  size_t fileSize;  // the file sent, or the data the station sends
  std::string transcript;
  TransferResult result;
  // Indices of the status messages in the order written, as MessagesShown returns them.
  std::string messages;
  Faults faults{};
  Extended extended{};
};

// One transfer against a station that follows a transcript.
struct TransferRun {
  // Makes the file's bytes, parses the transcript against them and ties the simulated station to
  // it. Then Send or Receive opens the file, sets the engine up, starts the peer and runs the
  // transfer to its end. The station must be connected before that, because the engine ends a
  // transfer as TransferLinkFailed once the node no longer reports it.
  TransferRun(const std::string& transcriptText, size_t fileSize, const Faults& faults = {})
      : data(FileBytes(fileSize)),
        transcript(ParseTranscript(transcriptText, data)),
        peer(sim.station, sim.keyboard, sim.clock, transcript) {
    sim.station.Connect("G4ABC");
    // Done in the body because log is the last member and does not exist yet while the others are
    // being initialised. A test may put its own trace in place of this one before it runs the
    // engine.
    engine.SetTrace(&log);
    // Free space is answered by the wrapper; the other three faults act in the simulated files
    // beneath it.
    files.answer = faults.freeSpace;
    sim.files.failWritesAfter = faults.failWritesAfter;
    sim.files.failReadsAfter = faults.failReadsAfter;
    sim.files.failCloses = faults.failCloses;
  }

  // Writes the data to the temporary directory under name and downloads it from there. The handle
  // is still open afterwards, since the engine leaves a sent file to its caller. A failing ASSERT
  // leaves only this helper, not the test that called it, so the later checks then run on an
  // engine that never ran.
  void Send(const char* name = "README.TXT", bool dated = false) {
    sim.dir.Write(name, data);
    const FileHandle file = files.OpenRead((sim.dir.Path() + name).c_str());
    ASSERT_NE(file, kNoFile);
    if (dated) {
      // Gives the file a known time of last change, so that the date field of an extended header
      // can be written down in the transcript.
      ASSERT_TRUE(files.SetFileTime(file, kFileDate.date, kFileDate.time));
    }
    engine.SetUpSend(file, name, static_cast<int64_t>(data.size()));
    // Starts the station last, when the engine is set up and about to run.
    peer.Begin();
    engine.RunTransfer();
  }

  // Here name is the file on disk. The transcripts announce a name of their own, such as DATA.BIN,
  // and the upload still ends up in UP.BIN, because the engine writes to the handle it was given.
  void Receive(const char* name = "UP.BIN") {
    const FileHandle file = files.Create((sim.dir.Path() + name).c_str());
    ASSERT_NE(file, kNoFile);
    ASSERT_TRUE(engine.SetUpReceive(file, name, sim.dir.Path().c_str()));
    peer.Begin();
    engine.RunTransfer();
  }

  // Works on all that was ever written, not on the screen as it stands, because the screen is
  // cleared at the end of a transfer.
  std::string Messages() const { return MessagesShown(sim.screen.AllWritten()); }

  // The order of these members matters. They are initialised from top to bottom, whatever the
  // constructor's list says: data before the transcript parsed from it, the transcript before the
  // peer that plays it, and sim before everything that refers to it.
  sim::SimPlatform sim;
  WatchedFiles files{sim.files};
  std::string data;
  Transcript transcript;
  TranscriptStation peer;
  Link link{peer, sim.keyboard, sim.screen};
  TransferWindow window{sim.screen};
  TransferEngine engine{link, files, sim.clock, window, kPort};
  StateLog log{sim.screen};
};

// Empty, as each test builds its own TransferRun. The tables below are all run through the single
// TEST_P of this fixture, each under its own prefix.
class TransferEngineScenario : public ::testing::TestWithParam<Scenario> {};

// Plays a row and compares both sides of the talk, the messages shown, the result and, for
// uploads, the file on disk. A new row needs no code here unless it must check something that
// Scenario and Extended cannot express.
TEST_P(TransferEngineScenario, RunsAsTheTranscriptSays) {
  const Scenario& row = GetParam();
  TransferRun run(row.transcript, row.fileSize, row.faults);
  // A mistyped transcript stops the row here, with the parser's message, before it can show up as
  // a puzzling difference in the bytes sent.
  ASSERT_EQ(run.transcript.error, "");
  const Extended& extended = row.extended;
  const std::string heldPath = run.sim.dir.Path() + "HELD.BIN";
  // The clamp turns -1 into an empty string. Without it the cast would make -1 the largest size_t,
  // and substr would return the whole file.
  HeldUpload held(run.files, heldPath, run.data.substr(0, static_cast<size_t>(std::max<int64_t>(extended.held, 0))));
  // The source is given even when on is false: the row with held = 100 and plain YAPP proves that
  // the engine then leaves it alone. The object is built outside the condition because it has to
  // live until the run is over.
  run.engine.SetExtended(extended.on, extended.held >= 0 ? &held : nullptr);

  if (row.direction == Direction::kSend) {
    run.Send("README.TXT", extended.dated);
  } else {
    run.Receive();
  }

  // Any byte too many, too few or out of order on the server's side fails here, including a cancel
  // or an acknowledgement that should not have been sent.
  EXPECT_EQ(Escaped(run.sim.station.Sent()), Escaped(run.transcript.ServerBytes()));
  // Needed beside the comparison above: the server's bytes can match while lines of the station
  // are still waiting to be played.
  EXPECT_TRUE(run.peer.Finished()) << "the transcript was not played to its end";
  EXPECT_EQ(run.engine.transfer.result, row.result);
  EXPECT_EQ(run.Messages(), row.messages);
  EXPECT_EQ(run.engine.transfer.state, Start);
  if (row.direction == Direction::kSend) {
    EXPECT_NE(run.engine.transfer.fileHandle, kNoFile) << "sending never closes the file";
  }
  if (row.result == TransferOk) {
    // The count covers the file and not just this session. A download resumed at 100 of 300 sends
    // 200 bytes, and bytesMoved must still be 300.
    EXPECT_EQ(run.engine.transfer.bytesMoved, static_cast<int64_t>(run.data.size()));
  }
  // A resume swaps the engine's handle for the one on HELD.BIN, so the complete file is there. In
  // plain mode nothing is resumed, whatever is held, and the data are in UP.BIN.
  const std::string storedIn = extended.on && extended.held > 0 ? "HELD.BIN" : "UP.BIN";
  if (row.direction == Direction::kReceive && row.result == TransferOk) {
    EXPECT_EQ(run.engine.transfer.fileHandle, kNoFile) << "the end of file closes the file";
    EXPECT_EQ(Escaped(run.sim.dir.ReadFile(storedIn)), Escaped(run.data));
  }
  if (extended.stored >= 0) {
    // Written bytes may be held back until the close, which the upload
    // command makes for a transfer not OK.
    if (run.engine.transfer.fileHandle != kNoFile) {
      EXPECT_TRUE(run.files.Close(run.engine.transfer.fileHandle));
    }
    // For a broken upload: exactly the first stored bytes of the file must be on disk. After a bad
    // checksum in the second packet that is 256, the first packet alone.
    EXPECT_EQ(Escaped(run.sim.dir.ReadFile(storedIn)), Escaped(run.data.substr(0, static_cast<size_t>(extended.stored))));
  }
  if (extended.resumeOffer) {
    EXPECT_EQ(run.engine.transfer.resumeOffer, *extended.resumeOffer);
  }
  // The file is opened again by name, because the engine closed its own handle. Its date must be
  // the one from the header where the row names one; otherwise it must merely not be kFileDate's,
  // which catches a header date that was applied when it should not have been.
  if (row.direction == Direction::kReceive && row.result == TransferOk) {
    const FileHandle stored = run.files.OpenRead((run.sim.dir.Path() + storedIn).c_str());
    DosDateTime date;
    ASSERT_TRUE(run.files.GetFileTime(stored, date.date, date.time));
    run.files.Close(stored);
    if (extended.storedDate) {
      EXPECT_EQ(date.date, extended.storedDate->date);
      EXPECT_EQ(date.time, extended.storedDate->time);
    } else {
      EXPECT_NE(date.date, kFileDate.date) << "no date was given to the file";
    }
  }
}

// Google Test puts this name into the full test name. It must consist of letters, digits and
// underscores and be unique within one instantiation, which is why the rows have names without
// spaces.
std::string RowName(const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; }

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario. Failures then print the row's name and not a dump of the object's bytes.
void PrintTo(const Scenario& row, std::ostream* out) { *out << row.name; }

// --- Sending ---

// Send-Init, ready, the header of README.TXT, accepted.
std::string SendOpening(const std::string& sizeText) {
  // The length byte 16 is hexadecimal for 22: ten characters of name, a NUL, ten of size text and
  // a NUL. It is fixed, so sizeText must be exactly ten characters, padded with blanks on the
  // left.
  return "server  ENQ 01\n"
         "station ACK 01\n"
         "server  SOH 16 'README.TXT' 00 '" + sizeText + "' 00\n"
         "station ACK 02\n";
}

// End of file and end of transfer, each with its acknowledgement. The strings defined this way are
// used to initialise the tables further down, and objects of one source file are initialised in
// the order they are defined, so they must stay above those tables.
const std::string kSendClosing =
    "server  ETX 01\n"
    "station ACK 03\n"
    "server  EOT 01\n"
    "station ACK 04\n";

// The first Send-Init and the six repeats that kInitRetriesMax allows. A change of that constant
// needs a change here.
const std::string kSevenSendInits =
    "server  ENQ 01\n"
    "server  ENQ 01\n"
    "server  ENQ 01\n"
    "server  ENQ 01\n"
    "server  ENQ 01\n"
    "server  ENQ 01\n"
    "server  ENQ 01\n";

// Each row gives name, direction, file size, transcript, result and messages. A server line
// directly after another one means that the station stayed silent, and the engine acted on a
// time-out or simply had more to send. In a data packet the length byte 00 stands for 256, so 512
// bytes go out as two packets STX 00.
const Scenario kSending[] = {
    {"WholeSendOfReadmeTxt", Direction::kSend, 512, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       512' 00
        station ACK 02
        server  STX 00 data(0,256)
        server  STX 00 data(256,256)
        server  ETX 01
        station ACK 03
        server  EOT 01
        station ACK 04
     )", TransferOk, "4 5 7 8 9"},
    {"Enq02AnswerStartsTheSendInitAgain", Direction::kSend, 1, R"(
        server  ENQ 01
        station ENQ 02
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '         1' 00
        station ACK 02
        server  STX 01 data(0,1)
     )" + kSendClosing, TransferOk, "4 5 5 7 8 9"},
    {"Enq02AnswerCountsTheRetriesFromZeroAgain", Direction::kSend, 1, R"(
        server  ENQ 01
        server  ENQ 01    # three retries after time-outs
        server  ENQ 01
        server  ENQ 01
        station ENQ 02    # a fresh start: seven Send-Inits again before giving up
     )" + kSevenSendInits + R"(
        server  CAN 00
        station ACK 05
     )", TransferLinkFailed, "4 5 5 5 5 5 5 5 5 5 5 5 5 12 13 10 10 9"},
    {"Ack02AnswerToSendInitSkipsTheHeader", Direction::kSend, 257, R"(
        server  ENQ 01
        station ACK 02
        server  STX 00 data(0,256)
        server  STX 01 data(256,1)
     )" + kSendClosing, TransferOk, "4 5 7 8 9"},
    {"NakToSendInitEndsAtOnceWithoutCancel", Direction::kSend, 512, R"(
        server  ENQ 01
        station NAK 00
     )", TransferAborted, "4 5 9"},
    {"NakToTheHeaderEndsAtOnceWithoutCancel", Direction::kSend, 512, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       512' 00
        station NAK 04 'Full'
     )", TransferAborted, "4 5 9"},
    {"StationThatNeverAnswersGetsSevenSendInitsAndACancel", Direction::kSend, 512,
     kSevenSendInits + "server CAN 00\n", TransferLinkFailed,
     "4 5 5 5 5 5 5 5 5 12 13 10 10 9"},
    {"SilenceAfterTheHeaderCancelsAsLinkFailed", Direction::kSend, 512, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       512' 00
        server  CAN 00
        station ACK 05    # an acknowledged cancel keeps the failure
     )", TransferLinkFailed, "4 5 12 13 10 10 9"},
    {"SilenceAfterEndOfFileCancelsAsLinkFailed", Direction::kSend, 0,
     SendOpening("         0") + "server ETX 01\nserver CAN 00\n", TransferLinkFailed,
     "4 5 7 12 13 10 10 9"},
    {"SilenceAfterEndOfTransferEndsWithoutCancel", Direction::kSend, 0,
     SendOpening("         0") + "server ETX 01\nstation ACK 03\nserver EOT 01\n",
     TransferLinkFailed, "4 5 7 8 9"},
    {"AnotherAnswerToEndOfTransferEndsWithoutSuccess", Direction::kSend, 0,
     SendOpening("         0") + "server ETX 01\nstation ACK 03\nserver EOT 01\nstation ACK 03\n",
     TransferAborted, "4 5 7 8 9"},
    {"ReadyAnswerToTheHeaderIsOutOfTurn", Direction::kSend, 512, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       512' 00
        station ACK 01
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 9"},
    {"UnexpectedPacketDuringTheDataIsCancelled", Direction::kSend, 1000,
     SendOpening("      1000") + R"(
        server  STX 00 data(0,256)
        station ACK 01
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 5 15 13 10 10 9"},
    {"SilenceInsideAPacketDuringTheDataIsUnexpectedAndAFailedLink", Direction::kSend, 1000,
     SendOpening("      1000") + R"(
        server  STX 00 data(0,256)
        station ACK       # a lead byte, and then nothing
        server  CAN 00
     )", TransferLinkFailed, "4 5 15 13 10 10 9"},
    {"UnclassifiablePacketEndsTheWaitForTheCancelAck", Direction::kSend, 512, R"(
        server  ENQ 01
        station ENQ 03
        server  CAN 00
        station ACK 06
     )", TransferAborted, "4 5 13 13 10 10 9"},
};
// Runs the TEST_P above once for each row. The prefix must differ from those of the other
// instantiations of this fixture.
INSTANTIATE_TEST_SUITE_P(Sending, TransferEngineScenario, ::testing::ValuesIn(kSending), RowName);

// --- Text packets: answered by sending again, never a change of state ---

const Scenario kTexts[] = {
    {"DleToSendInitSendsItAgain", Direction::kSend, 0, R"(
        server  ENQ 01
        station DLE 03 'abc'
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '         0' 00
        station ACK 02
     )" + kSendClosing, TransferOk, "4 5 5 7 8 9"},
    {"DleToEachRetryUsesTheRetriesUp", Direction::kSend, 0, R"(
        server  ENQ 01    # no answer
        server  ENQ 01
        station DLE 00
        server  ENQ 01
        station DLE 00
        server  ENQ 01
        station DLE 00
        server  ENQ 01
        station DLE 00
        server  ENQ 01
        station DLE 00
        server  ENQ 01
        station DLE 00
        server  CAN 00
        station ACK 05
     )", TransferLinkFailed, "4 5 5 5 5 5 5 5 5 12 13 10 10 9"},
    {"DleToTheHeaderSendsItAgain", Direction::kSend, 0, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '         0' 00
        station DLE 00
        server  SOH 16 'README.TXT' 00 '         0' 00
        station ACK 02
     )" + kSendClosing, TransferOk, "4 5 7 8 9"},
    {"DleDuringTheDataIsIgnoredInTheSamePass", Direction::kSend, 1000,
     SendOpening("      1000") + R"(
        server  STX 00 data(0,256)
        station DLE 02 'hi'
        server  STX 00 data(256,256)
        server  STX 00 data(512,256)
        server  STX E8 data(768,232)
     )" + kSendClosing, TransferOk, "4 5 7 8 9"},
    {"DleToEndOfFileSendsItAgain", Direction::kSend, 0, SendOpening("         0") + R"(
        server  ETX 01
        station DLE 00
        server  ETX 01
        station ACK 03
        server  EOT 01
        station ACK 04
     )", TransferOk, "4 5 7 7 8 9"},
    {"DleToEndOfTransferSendsItAgain", Direction::kSend, 0, SendOpening("         0") + R"(
        server  ETX 01
        station ACK 03
        server  EOT 01
        station DLE 00
        server  EOT 01
        station ACK 04
     )", TransferOk, "4 5 7 8 8 9"},
    {"DleWhileAwaitingTheCancelAckIsIgnored", Direction::kSend, 0, R"(
        server  ENQ 01
        key     ESC
        server  CAN 00
        station DLE 00
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 10 10 9"},
    {"DleInRcvWaitIsIgnored", Direction::kReceive, 0, R"(
        station DLE 00
        station ENQ 01
        server  ACK 01
        station DLE 01 'x'
        station SOH 14 'DATA.BIN' 00 '         0' 00
        server  ACK 02
        station DLE 00
        station ETX 01
        server  ACK 03
        station DLE 00
        station EOT 01
        server  ACK 04
     )", TransferOk, "4 6 6 8 9"},
};
// One row shows that a text packet does not win the station extra attempts: one unanswered
// Send-Init and six answered with DLE make seven, and then the engine cancels just as it does for
// a silent station.
INSTANTIATE_TEST_SUITE_P(TextPackets, TransferEngineScenario, ::testing::ValuesIn(kTexts), RowName);

// --- Receiving ---

// Send-Init, ready, the header of DATA.BIN, accepted.
std::string ReceiveOpening(const std::string& sizeText) {
  // Room for two hexadecimal digits and the terminating NUL that snprintf adds.
  char length[3];
  // Name, NUL, size text, NUL. The size text "1" gives 8 + 1 + 1 + 1 = 11, written 0B; one padded
  // to ten characters gives 20, written 14. Unlike SendOpening, this takes a text of any width, as
  // stations may or may not pad the size.
  std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(8 + 1 + sizeText.size() + 1));
  return "station ENQ 01\n"
         "server  ACK 01\n"
         "station SOH " + std::string(length) + " 'DATA.BIN' 00 '" + sizeText + "' 00\n"
         "server  ACK 02\n";
}

// The station's side of the ending; the engine closes the file before it sends ACK 03.
const std::string kReceiveClosing =
    "station ETX 01\n"
    "server  ACK 03\n"
    "station EOT 01\n"
    "server  ACK 04\n";

// The point where the result is decided shows in these rows. An end of transfer before any header
// is politely acknowledged, but the result stays TransferAborted since no file came. Silence after
// the end of file gives TransferLinkFailed, although the file was already closed and acknowledged.
const Scenario kReceiving[] = {
    {"WholeReceiveOfDataBin", Direction::kReceive, 512, R"(
        station ENQ 01
        server  ACK 01
        station SOH 14 'DATA.BIN' 00 '       512' 00
        server  ACK 02
        station STX 00 data(0,256)
        station STX 00 data(256,256)
        station ETX 01
        server  ACK 03
        station EOT 01
        server  ACK 04
     )", TransferOk, "4 6 8 9"},
    {"RepeatedSendInitIsNotAnsweredAgain", Direction::kReceive, 0, R"(
        station ENQ 01
        server  ACK 01
        station ENQ 01
        station SOH 0B 'DATA.BIN' 00 '0' 00
        server  ACK 02
     )" + kReceiveClosing, TransferOk, "4 6 8 9"},
    {"EndOfTransferBeforeAnyHeaderIsAcknowledged", Direction::kReceive, 0, R"(
        station ENQ 01
        server  ACK 01
        station EOT 01
        server  ACK 04
     )", TransferAborted, "4 6 9"},
    {"SilenceBeforeTheSendInitCancelsAsLinkFailed", Direction::kReceive, 0, R"(
        server  CAN 00
     )", TransferLinkFailed, "4 6 12 13 10 10 9"},
    {"SilenceAfterTheEndOfFileIsAFailedLink", Direction::kReceive, 1,
     ReceiveOpening("1") + R"(
        station STX 01 data(0,1)
        station ETX 01
        server  ACK 03
        server  CAN 00
     )", TransferLinkFailed, "4 6 8 12 13 10 10 9"},
    {"DataBeforeTheSendInitIsOutOfTurn", Direction::kReceive, 1, R"(
        station STX 01 'x'
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9"},
    {"DataBeforeTheHeaderIsOutOfTurn", Direction::kReceive, 1, R"(
        station ENQ 01
        server  ACK 01
        station STX 01 'x'
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9"},
    {"HeaderDuringTheDataIsOutOfTurn", Direction::kReceive, 1,
     ReceiveOpening("1") + R"(
        station SOH 05 'B' 00 '1' 00 00
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9"},
    {"EndOfTransferDuringTheDataIsOutOfTurn", Direction::kReceive, 1,
     ReceiveOpening("1") + R"(
        station EOT 01
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9"},
};
INSTANTIATE_TEST_SUITE_P(Receiving, TransferEngineScenario, ::testing::ValuesIn(kReceiving),
                         RowName);

// --- Files of each size, the same packets either way ---

struct SizeRow {
  // Becomes a test name with WhenSent or WhenReceived added.
  std::string name;
  size_t size;
  // Ten characters wide in each row, because SendOpening has a fixed length byte for that width.
  std::string sizeText;             // as the header carries it
  // Written without the side that sends them, so that the same list serves for a download and an
  // upload.
  std::vector<std::string> packets;  // the data packets, in order
};

// Sizes on both sides of a full packet of 256. 255 is the largest size whose length byte equals
// the count (FF), 256 wraps to 00, and 257 needs a second packet of one byte. 1000 is 3 x 256 +
// 232, and 232 is E8. An empty file has no data packet at all.
const SizeRow kSizes[] = {
    {"EmptyFileGoesFromAcceptedHeaderStraightToEndOfFile", 0, "         0", {}},
    {"OneByteFileIsOnePacketOfOne", 1, "         1", {"STX 01 data(0,1)"}},
    {"FileOf255BytesIsOnePacket", 255, "       255", {"STX FF data(0,255)"}},
    {"FileOf256BytesIsOnePacketWithLengthZero", 256, "       256", {"STX 00 data(0,256)"}},
    {"FileOf257BytesIsAFullPacketAndOneOfOne", 257, "       257",
     {"STX 00 data(0,256)", "STX 01 data(256,1)"}},
    {"FileOf1000BytesIsThreeFullPacketsAndOneOf232", 1000, "      1000",
     {"STX 00 data(0,256)", "STX 00 data(256,256)", "STX 00 data(512,256)",
      "STX E8 data(768,232)"}},
};

// Puts the transcript together from opening, packets and closing. The row of 1 byte, when sent,
// yields one line "server  STX 01 data(0,1)" between the two; when received, the same packet
// becomes a line of the station.
Scenario SizeScenario(const SizeRow& row, Direction direction) {
  const bool sending = direction == Direction::kSend;
  std::string transcript = sending ? SendOpening(row.sizeText) : ReceiveOpening(row.sizeText);
  for (const std::string& packet : row.packets) {
    transcript += (sending ? "server  " : "station ") + packet + "\n";
  }
  transcript += sending ? kSendClosing : kReceiveClosing;
  // The suffix keeps the names apart, as both directions of a size run under one prefix. The
  // expected messages differ too: 5 and 7 appear only when sending, 6 only when receiving.
  return {row.name + (sending ? "WhenSent" : "WhenReceived"), direction, row.size, transcript,
          TransferOk, sending ? "4 5 7 8 9" : "4 6 8 9"};
}

// Six sizes in two directions give twelve scenarios.
std::vector<Scenario> SizeScenarios() {
  std::vector<Scenario> scenarios;
  for (const Direction direction : {Direction::kSend, Direction::kReceive}) {
    for (const SizeRow& row : kSizes) scenarios.push_back(SizeScenario(row, direction));
  }
  return scenarios;
}
// ValuesIn copies the elements, so the temporary vector may be gone by the time the tests run.
INSTANTIATE_TEST_SUITE_P(Sizes, TransferEngineScenario, ::testing::ValuesIn(SizeScenarios()),
                         RowName);

// --- Cancels from the station, and ESC on the local keyboard ---

const Scenario kCancels[] = {
    {"CanInSendInitIsAcknowledged", Direction::kSend, 512, R"(
        server  ENQ 01
        station CAN 00
        server  ACK 05
     )", TransferAborted, "4 5 11 11 9"},
    {"CanInSendInitRetryIsAcknowledged", Direction::kSend, 512, R"(
        server  ENQ 01
        server  ENQ 01
        station CAN 03 'bye'
        server  ACK 05
     )", TransferAborted, "4 5 5 11 11 9"},
    {"CanToTheHeaderIsAcknowledged", Direction::kSend, 512, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       512' 00
        station CAN 00
        server  ACK 05
     )", TransferAborted, "4 5 11 11 9"},
    {"CanDuringTheDataIsAcknowledged", Direction::kSend, 1000, SendOpening("      1000") + R"(
        server  STX 00 data(0,256)
        station CAN 00
        server  ACK 05
     )", TransferAborted, "4 5 11 11 9"},
    {"CanToEndOfFileIsAnsweredWithOurCancel", Direction::kSend, 0, SendOpening("         0") + R"(
        server  ETX 01
        station CAN 00
        server  CAN 00
        station CAN 00    # theirs again, while we wait: acknowledged
        server  ACK 05
        station ACK 05
     )", TransferAborted, "4 5 7 13 13 10 10 10 10 9"},
    {"CanToEndOfTransferEndsWithoutAnswer", Direction::kSend, 0, SendOpening("         0") + R"(
        server  ETX 01
        station ACK 03
        server  EOT 01
        station CAN 00
     )", TransferAborted, "4 5 7 8 9"},
    {"CanInRcvWaitIsAcknowledged", Direction::kReceive, 0, R"(
        station CAN 00
        server  ACK 05
     )", TransferAborted, "4 6 11 11 9"},
    {"CanInRcvHeaderIsAcknowledged", Direction::kReceive, 0, R"(
        station ENQ 01
        server  ACK 01
        station CAN 00
        server  ACK 05
     )", TransferAborted, "4 6 11 11 9"},
    {"CanInRcvDataIsAcknowledged", Direction::kReceive, 1, ReceiveOpening("1") + R"(
        station CAN 00
        server  ACK 05
     )", TransferAborted, "4 6 11 11 9"},
    {"CanAfterTheEndOfFileKeepsTransferOk", Direction::kReceive, 1, ReceiveOpening("1") + R"(
        station STX 01 data(0,1)
        station ETX 01
        server  ACK 03
        station CAN 00
        server  ACK 05
     )", TransferOk, "4 6 8 11 11 9"},
    {"EscWhileSendInitWaitsCancels", Direction::kSend, 512, R"(
        server  ENQ 01
        key     ESC
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 9"},
    {"EscWhileTheHeaderWaitsCancels", Direction::kSend, 512, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       512' 00
        key     ESC
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 9"},
    {"EscDuringTheDataCancelsBeforeTheNextPacket", Direction::kSend, 1000,
     SendOpening("      1000") + R"(
        server  STX 00 data(0,256)
        key     ESC
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 5 13 10 10 9"},
    {"EscWhileEndOfFileWaitsCancels", Direction::kSend, 0, SendOpening("         0") + R"(
        server  ETX 01
        key     ESC
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 5 7 13 13 10 10 9"},
    {"EscWhileEndOfTransferWaitsEndsAtOnce", Direction::kSend, 0, SendOpening("         0") + R"(
        server  ETX 01
        station ACK 03
        server  EOT 01
        key     ESC
     )", TransferAborted, "4 5 7 8 9"},
    {"EscWhileTheCancelAckWaitsEndsAtOnce", Direction::kSend, 512, R"(
        server  ENQ 01
        key     ESC
        server  CAN 00
        key     ESC
     )", TransferAborted, "4 5 13 13 10 10 9"},
    {"DataAndOtherPacketsWhileTheCancelAckWaitsAreIgnored", Direction::kSend, 512, R"(
        server  ENQ 01
        key     ESC
        server  CAN 00
        station STX 02 'ab'
        station ACK 01
        station ENQ 01
        station EOT 01
        station SOH 04 'A' 00 '1' 00
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 10 10 10 10 10 10 10 10 10 10 9"},
    {"SilenceAfterOurCancelIsAFailedLink", Direction::kReceive, 0, R"(
        key     ESC
        server  CAN 00
     )", TransferLinkFailed, "4 6 13 13 10 10 9"},
    {"EscInRcvWaitCancels", Direction::kReceive, 0, R"(
        key     ESC
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9"},
    {"EscInRcvHeaderCancels", Direction::kReceive, 0, R"(
        station ENQ 01
        server  ACK 01
        key     ESC
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9"},
    {"EscInRcvDataCancels", Direction::kReceive, 1, ReceiveOpening("1") + R"(
        key     ESC
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9"},
    // A stop of the server tells the station why and waits for no answer.
    {"StopDuringTheDataTellsTheStationAndEndsAtOnce", Direction::kSend, 1000,
     SendOpening("      1000") + R"(
        server  STX 00 data(0,256)
        stop
        server  CAN 12 'Server is stopping'
     )", TransferLinkFailed, "4 5 10 9"},
    {"StopWhileTheHeaderWaitsTellsTheStation", Direction::kSend, 512, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       512' 00
        stop
        server  CAN 12 'Server is stopping'
     )", TransferLinkFailed, "4 5 13 10 9"},
    {"StopInRcvDataTellsTheStation", Direction::kReceive, 1, ReceiveOpening("1") + R"(
        stop
        server  CAN 12 'Server is stopping'
     )", TransferLinkFailed, "4 6 13 10 9"},
    {"StopAfterTheEndOfFileTellsTheStationAndKeepsTransferOk", Direction::kReceive, 1,
     ReceiveOpening("1") + R"(
        station STX 01 data(0,1)
        station ETX 01
        server  ACK 03
        stop
        server  CAN 12 'Server is stopping'
     )", TransferOk, "4 6 8 13 10 9"},
};
// After an upload's end of file is acknowledged, neither a cancel from the station nor a stop of
// the server takes TransferOk away. Before that point both do. A cancel of ours normally waits for
// ACK 05, but the one sent on a stop carries its reason, 18 characters or hexadecimal 12, and the
// transfer ends without waiting.
INSTANTIATE_TEST_SUITE_P(Cancels, TransferEngineScenario, ::testing::ValuesIn(kCancels), RowName);

// --- Free space, failing files, and headers we refuse ---

const Scenario kChecksAndFaults[] = {
    {"FreeSpaceEqualToTheSizeIsAccepted", Direction::kReceive, 512,
     ReceiveOpening("       512") +
         "station STX 00 data(0,256)\n"
         "station STX 00 data(256,256)\n" + kReceiveClosing,
     TransferOk, "4 6 8 9", {.freeSpace = 512}},
    {"FreeSpaceOneByteShortIsRefused", Direction::kReceive, 512, R"(
        station ENQ 01
        server  ACK 01
        station SOH 14 'DATA.BIN' 00 '       512' 00
        server  NAK 11 'Out Of Disc Space'
     )", TransferAborted, "4 6 9", {.freeSpace = 511}},
    {"SizePast32BitsFitsInFreeSpacePast32Bits", Direction::kReceive, 0, R"(
        station ENQ 01
        server  ACK 01
        station SOH 14 'DATA.BIN' 00 '3000000000' 00
        server  ACK 02
     )" + kReceiveClosing, TransferOk, "4 6 8 9", {.freeSpace = int64_t{6} << 30}},
    {"SizePast32BitsOneByteOverIsRefused", Direction::kReceive, 0, R"(
        station ENQ 01
        server  ACK 01
        station SOH 14 'DATA.BIN' 00 '6442450945' 00
        server  NAK 11 'Out Of Disc Space'
     )", TransferAborted, "4 6 9", {.freeSpace = int64_t{6} << 30}},
    {"UnknownFreeSpaceAccepts", Direction::kReceive, 1, ReceiveOpening("1") +
         "station STX 01 data(0,1)\n" + kReceiveClosing,
     TransferOk, "4 6 8 9", {.freeSpace = -1}},
    {"HeaderWithoutNulCountsAsSizeZero", Direction::kReceive, 0, R"(
        station ENQ 01
        server  ACK 01
        station SOH 08 'NONUL999'
        server  ACK 02
     )" + kReceiveClosing, TransferOk, "4 6 8 9", {.freeSpace = 0}},
    {"SecondHeaderAfterTheEndOfFileIsRefused", Direction::kReceive, 1, ReceiveOpening("1") + R"(
        station STX 01 data(0,1)
        station ETX 01
        server  ACK 03
        station SOH 0A 'TWO.BIN' 00 '1' 00
        server  NAK 0D 'One File Only'
     )", TransferOk, "4 6 8 9"},
    {"FailingWriteCancels", Direction::kReceive, 512, ReceiveOpening("       512") + R"(
        station STX 00 data(0,256)
        station STX 00 data(256,256)
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9", {.failWritesAfter = 300}},
    {"FailingCloseCancelsInsteadOfAcknowledging", Direction::kReceive, 1,
     ReceiveOpening("1") + R"(
        station STX 01 data(0,1)
        station ETX 01
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9", {.failCloses = true}},
    {"FailingReadCancelsAndSendsNoShortPacket", Direction::kSend, 1000,
     SendOpening("      1000") + R"(
        server  STX 00 data(0,256)
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 9", {.failReadsAfter = 300}},
};
// The large sizes guard against 32-bit arithmetic. Free space of 6 << 30 is 6442450944; cut to 32
// bits it would be 2147483648, and the header of 3000000000 would be refused. The next row
// announces one byte more than is free. The header without a NUL meets a free space of 0, so it is
// accepted only because its size counts as 0 and not as 999.
INSTANTIATE_TEST_SUITE_P(ChecksAndFaults, TransferEngineScenario,
                         ::testing::ValuesIn(kChecksAndFaults), RowName);

// --- Extended YAPP: the file's date, checksums (YAPP-C) and resume ---

const std::string kDatedHeader = "server  SOH 1F 'README.TXT' 00 '       300' 00 '586F6DAF' 00\n";

// The answer is the station's reply to the header, written as in a transcript, for example "ACK
// ACK". The date field 586F6DAF is kFileDate in hexadecimal: the date is 44 << 9 | 3 << 5 | 15 =
// 586F and the time 13 << 11 | 45 << 5 | 15 = 6DAF. With its NUL it adds nine bytes to the plain
// header's 22, hence the length 1F, which is 31.
std::string DatedSendOpening(const std::string& answer) {
  return "server  ENQ 01\nstation ACK 01\n" + kDatedHeader + "station " + answer + "\n";
}

// Sending with extended YAPP on and a dated file. Rows that use only .dated = true check the
// reverse: the file has a date, and the plain header still must not carry it.
constexpr Extended kOn{.on = true, .dated = true};

// The station's answer to the header chooses how the data go out. ACK ACK adds a checksum to each
// packet; a NAK with R and an offset starts there, so 100 of 300 leaves one packet of 200 (C8); a
// C after the offset adds checksums as well. An offset equal to the size is valid and leaves no
// data, while 301 is cancelled. A NAK that does not have the form of a resume stays a plain
// refusal.
const Scenario kExtendedSending[] = {
    {"AckAckGivesAChecksumAfterEveryDataPacket", Direction::kSend, 300, DatedSendOpening("ACK ACK") + R"(
        server  STX 00 data(0,256) sum(0,256)
        server  STX 2C data(256,44) sum(256,44)
     )" + kSendClosing, TransferOk, "4 5 7 8 9", {}, kOn},
    {"Ack02StaysPlainYapp", Direction::kSend, 300, DatedSendOpening("ACK 02") + R"(
        server  STX 00 data(0,256)
        server  STX 2C data(256,44)
     )" + kSendClosing, TransferOk, "4 5 7 8 9", {}, kOn},
    {"ResumeAtZeroSendsTheWholeFile", Direction::kSend, 300, DatedSendOpening("NAK 04 'R' 00 '0' 00") + R"(
        server  STX 00 data(0,256)
        server  STX 2C data(256,44)
     )" + kSendClosing, TransferOk, "4 5 7 8 9", {}, kOn},
    {"ResumeInTheMiddleGoesOnFromThere", Direction::kSend, 300, DatedSendOpening("NAK 06 'R' 00 '100' 00") + R"(
        server  STX C8 data(100,200)
     )" + kSendClosing, TransferOk, "4 5 7 8 9", {}, kOn},
    {"ResumeWithCGoesOnWithChecksums", Direction::kSend, 300, DatedSendOpening("NAK 08 'R' 00 '256' 00 'C' 00") + R"(
        server  STX 2C data(256,44) sum(256,44)
     )" + kSendClosing, TransferOk, "4 5 7 8 9", {}, kOn},
    {"ResumeAtTheSizeGoesStraightToTheEndOfFile", Direction::kSend, 300,
     DatedSendOpening("NAK 06 'R' 00 '300' 00") + kSendClosing, TransferOk, "4 5 7 8 9", {}, kOn},
    {"ResumeBeyondTheSizeCancelsWithAReason", Direction::kSend, 300, DatedSendOpening("NAK 06 'R' 00 '301' 00") + R"(
        server  CAN 19 'Resume beyond end of file'
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 9", {}, kOn},
    {"MalformedResumeCancelsWithAReason", Direction::kSend, 300, DatedSendOpening("NAK 04 'R' 00 '12'") + R"(
        server  CAN 12 'Bad resume request'
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 9", {}, kOn},
    {"ResumeWithMoreAfterItIsMalformed", Direction::kSend, 300, DatedSendOpening("NAK 07 'R' 00 '12' 00 'X' 00") + R"(
        server  CAN 12 'Bad resume request'
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 9", {}, kOn},
    {"AnOrdinaryNakStaysARefusal", Direction::kSend, 300, DatedSendOpening("NAK 04 'Full'"),
     TransferAborted, "4 5 9", {}, kOn},
    // Plain YAPP: no date, an ACK ACK is an unknown answer, a resume answer a refusal.
    {"PlainAnswersAckAckWithACancel", Direction::kSend, 300, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       300' 00
        station ACK ACK
        server  CAN 00
        station ACK 05
     )", TransferAborted, "4 5 13 13 10 10 9", {}, {.dated = true}},
    {"PlainTakesAResumeAnswerAsARefusal", Direction::kSend, 300, R"(
        server  ENQ 01
        station ACK 01
        server  SOH 16 'README.TXT' 00 '       300' 00
        station NAK 06 'R' 00 '100' 00
     )", TransferAborted, "4 5 9", {}, {.dated = true}},
};
INSTANTIATE_TEST_SUITE_P(ExtendedSending, TransferEngineScenario, ::testing::ValuesIn(kExtendedSending), RowName);

// The station announces UP.BIN with 300 bytes, so rows that use this also have a fileSize of 300.
// The date field is passed on unchecked, which lets a row send one that is no date, and the answer
// is the server's whole reply.
std::string UploadOpening(const std::string& dateField, const std::string& answer) {
  char length[3];
  // An empty date field sends neither text nor NUL. The header is then 6 + 1 + 3 + 1 = 11 bytes
  // long, or 0B; with eight digits of date and a NUL it is 20, or 14.
  const size_t dateLength = dateField.empty() ? 0 : dateField.size() + 1;
  std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(6 + 1 + 3 + 1 + dateLength));
  const std::string date = dateField.empty() ? "" : " '" + dateField + "' 00";
  return "station ENQ 01\nserver  ACK 01\nstation SOH " + std::string(length) + " 'UP.BIN' 00 '300' 00" + date +
         "\nserver  " + answer + "\n";
}

// Each sum covers its own packet's data only and does not run on over the file. The row with the
// bad checksum sums 43 of the second packet's 44 bytes to get a wrong one.
const std::string kChecksummedUpload =
    "station STX 00 data(0,256) sum(0,256)\n"
    "station STX 2C data(256,44) sum(256,44)\n";

// 100 bytes held and offered to a dated header, with checksums.
const std::string kResumeOffered = UploadOpening("586F6DAF", "NAK 08 'R' 00 '100' 00 'C' 00");
// For uploads that end badly after a resume from 100 was offered. A stored of 100 says that
// nothing was added to the held bytes. The row in which a packet of 100 arrived before the silence
// passes 200.
Extended HeldHundred(ResumeOffer offer, int64_t stored = 100) {
  return {.on = true, .held = 100, .stored = stored, .resumeOffer = offer};
}

// Room is needed only for what is still to come: with 100 of 300 bytes held, free space of 200 is
// enough and 199 is refused. In the blank-padded date the blank counts as a zero digit, so "
// 86F6DAF" stores the date 086F. A part of a data packet is not written, so stored stays 100, but
// it does count as the station having taken up the resume.
const Scenario kExtendedReceiving[] = {
    {"ADateFieldGetsAckAckChecksumsAndTheFilesDate", Direction::kReceive, 300,
     UploadOpening("586F6DAF", "ACK ACK") + kChecksummedUpload + kReceiveClosing, TransferOk, "4 6 8 9", {},
     {.on = true, .storedDate = kFileDate}},
    {"ABlankPaddedDateReadsBlanksAsZeros", Direction::kReceive, 300,
     UploadOpening(" 86F6DAF", "ACK ACK") + kChecksummedUpload + kReceiveClosing, TransferOk, "4 6 8 9", {},
     {.on = true, .storedDate = DosDateTime{0x086F, kFileDate.time}}},
    {"ADateThatIsNoDateStillGetsChecksumsButLeavesTheFileTime", Direction::kReceive, 300,
     UploadOpening("ZZZZ6DAF", "ACK ACK") + kChecksummedUpload + kReceiveClosing, TransferOk, "4 6 8 9", {},
     {.on = true}},
    {"NoDateFieldStaysPlain", Direction::kReceive, 300, UploadOpening("", "ACK 02") + R"(
        station STX 00 data(0,256)
        station STX 2C data(256,44)
     )" + kReceiveClosing, TransferOk, "4 6 8 9", {}, {.on = true}},
    {"ABadChecksumCancelsAndKeepsWhatCameBefore", Direction::kReceive, 300,
     UploadOpening("586F6DAF", "ACK ACK") + R"(
        station STX 00 data(0,256) sum(0,256)
        station STX 2C data(256,44) sum(256,43)
        server  CAN 0E 'Checksum error'
        station ACK 05
     )", TransferAborted, "4 6 13 13 10 10 9", {}, {.on = true, .stored = 256}},
    {"HeldDataAreResumedWithChecksumsAfterADatedHeader", Direction::kReceive, 300,
     UploadOpening("586F6DAF", "NAK 08 'R' 00 '100' 00 'C' 00") +
         "station STX C8 data(100,200) sum(100,200)\n" + kReceiveClosing,
     TransferOk, "4 6 8 9", {}, {.on = true, .held = 100, .storedDate = kFileDate}},
    {"HeldDataAreResumedPlainAfterAnUndatedHeader", Direction::kReceive, 300,
     UploadOpening("", "NAK 06 'R' 00 '100' 00") + "station STX C8 data(100,200)\n" + kReceiveClosing,
     TransferOk, "4 6 8 9", {}, {.on = true, .held = 100}},
    {"AllOfItHeldWantsOnlyTheEndOfFile", Direction::kReceive, 300,
     UploadOpening("", "NAK 06 'R' 00 '300' 00") + kReceiveClosing, TransferOk, "4 6 8 9", {},
     {.on = true, .held = 300}},
    {"TheFreeSpaceCheckCountsOnlyTheBytesToCome", Direction::kReceive, 300,
     UploadOpening("", "NAK 06 'R' 00 '100' 00") + "station STX C8 data(100,200)\n" + kReceiveClosing,
     TransferOk, "4 6 8 9", {.freeSpace = 200}, {.on = true, .held = 100}},
    {"OneByteTooFewForWhatIsToComeIsRefused", Direction::kReceive, 300,
     UploadOpening("", "NAK 11 'Out Of Disc Space'"), TransferAborted, "4 6 9", {.freeSpace = 199},
     {.on = true, .held = 100}},
    // How the station meets the resume answer: it goes on with the data or
    // cannot resume at all.
    {"DataAfterAResumeAnswerTakeItUp", Direction::kReceive, 300, kResumeOffered + R"(
        station DLE 02 'hi'
        station STX C8 data(100,200) sum(100,200)
     )" + kReceiveClosing, TransferOk, "4 6 8 9", {},
     {.on = true, .held = 100, .storedDate = kFileDate, .resumeOffer = ResumeOffer::kTaken}},
    {"TheEndOfFileAfterAResumeAnswerForAllOfItTakesItUp", Direction::kReceive, 300,
     UploadOpening("", "NAK 06 'R' 00 '300' 00") + kReceiveClosing, TransferOk, "4 6 8 9", {},
     {.on = true, .held = 300, .resumeOffer = ResumeOffer::kTaken}},
    {"SilenceAfterTheResumedDataBeganIsABreakAfterTheResume", Direction::kReceive, 300, kResumeOffered + R"(
        station STX 64 data(100,100) sum(100,100)
        server  CAN 00
     )", TransferLinkFailed, "4 6 12 13 10 10 9", {}, HeldHundred(ResumeOffer::kTaken, 200)},
    {"APartOfADataPacketAfterAResumeAnswerTakesItUp", Direction::kReceive, 300, kResumeOffered + R"(
        station STX C8 data(100,50)
        server  CAN 00
     )", TransferLinkFailed, "4 6 12 13 10 10 9", {}, HeldHundred(ResumeOffer::kTaken)},
    {"SilenceAfterAResumeAnswerIgnoresIt", Direction::kReceive, 300, kResumeOffered + R"(
        server  CAN 00
     )", TransferLinkFailed, "4 6 12 13 10 10 9", {}, HeldHundred(ResumeOffer::kIgnored)},
    {"TextPacketsThenSilenceAfterAResumeAnswerIgnoreIt", Direction::kReceive, 300,
     UploadOpening("", "NAK 06 'R' 00 '100' 00") + R"(
        station DLE 02 'hi'
        server  CAN 00
     )", TransferLinkFailed, "4 6 12 13 10 10 9", {}, HeldHundred(ResumeOffer::kIgnored)},
    {"ACancelAfterAResumeAnswerIgnoresIt", Direction::kReceive, 300, kResumeOffered + R"(
        station CAN 00
        server  ACK 05
     )", TransferAborted, "4 6 11 11 9", {}, HeldHundred(ResumeOffer::kIgnored)},
    {"AKeyTypedAfterAResumeAnswerIgnoresIt", Direction::kReceive, 300, kResumeOffered + R"(
        station 0D
        server  CAN 00
     )", TransferLinkFailed, "4 6 13 13 10 10 9", {}, HeldHundred(ResumeOffer::kIgnored)},
    {"AFreshUploadOffersNoResume", Direction::kReceive, 300,
     UploadOpening("586F6DAF", "ACK ACK") + R"(
        server  CAN 00
     )", TransferLinkFailed, "4 6 12 13 10 10 9", {},
     {.on = true, .held = 0, .resumeOffer = ResumeOffer::kNone}},
    {"PlainNeverResumesNorTakesTheDate", Direction::kReceive, 300, UploadOpening("586F6DAF", "ACK 02") + R"(
        station STX 00 data(0,256)
        station STX 2C data(256,44)
     )" + kReceiveClosing, TransferOk, "4 6 8 9", {}, {.held = 100}},
};
INSTANTIATE_TEST_SUITE_P(ExtendedReceiving, TransferEngineScenario, ::testing::ValuesIn(kExtendedReceiving),
                         RowName);

// The window's byte count when the data phase begins.
class DataStart : public TransferTrace {
 public:
  // Takes the place of StateLog in a run, since the engine reports to one trace at a time. It must
  // look during the state change, because the first data packet would already move the count on.
  explicit DataStart(sim::SimScreen& screen) : screen_(screen) {}
  std::string byteCount;
  void StateChanged(TransferState, TransferState to) override {
    // Only the first entry into a data state counts; once a number has been read, later ones leave
    // it alone.
    if ((to != SendData && to != RcvData) || !byteCount.empty()) return;
    byteCount = screen_.Text(12, 5, 12);
    // Cuts the blanks off both ends, so the field "100" padded to twelve columns becomes "100". A
    // field of blanks only becomes an empty string: find_last_not_of returns npos, and npos + 1 is
    // 0, so the whole text is erased.
    byteCount.erase(byteCount.find_last_not_of(' ') + 1);
    byteCount.erase(0, byteCount.find_first_not_of(' '));
  }

 private:
  sim::SimScreen& screen_;
};

// Checks both directions. The count must start at 100, where the data go on, and not at 0, and it
// must be on the screen by the time the data state is entered.
TEST(TransferEngine, TheByteCountShowsWhereAResumedTransferGoesOn) {
  TransferRun download(DatedSendOpening("NAK 06 'R' 00 '100' 00") + "server  STX C8 data(100,200)\n" + kSendClosing, 300);
  DataStart sent(download.sim.screen);
  download.engine.SetTrace(&sent);
  download.engine.SetExtended(true);
  download.Send("README.TXT", true);
  EXPECT_EQ(download.engine.transfer.result, TransferOk);
  EXPECT_EQ(download.engine.transfer.startOffset, 100);
  EXPECT_EQ(sent.byteCount, "100");

  // Without a date field the resume answer is the plain one of six bytes: R, NUL, "100", NUL.
  TransferRun upload(UploadOpening("", "NAK 06 'R' 00 '100' 00") + "station STX C8 data(100,200)\n" + kReceiveClosing, 300);
  HeldUpload held(upload.files, upload.sim.dir.Path() + "HELD.BIN", upload.data.substr(0, 100));
  DataStart received(upload.sim.screen);
  upload.engine.SetTrace(&received);
  upload.engine.SetExtended(true, &held);
  upload.Receive();
  EXPECT_EQ(upload.engine.transfer.result, TransferOk);
  EXPECT_EQ(upload.engine.transfer.startOffset, 100);
  EXPECT_EQ(received.byteCount, "100");
}

// A lost link is the path's doing, not the station's answer to a resume:
// the answer stays awaited unless some of the data had come. Where the
// link's end also stops the station's process (a station of its own, or
// on standard input), the stop's ESC comes with the loss and changes
// nothing.
TEST(TransferEngine, ALinkLostAfterAResumeAnswerLeavesItAwaitedUnlessDataCame) {
  // What the station still sends after the resume answer and before the link is lost, and what
  // then becomes of the offer.
  struct Case {
    const char* name;
    std::string after;
    ResumeOffer offer;
  };
  const Case cases[] = {
      {"nothing", "", ResumeOffer::kAwaited},
      {"a text packet", "station DLE 02 'hi'\n", ResumeOffer::kAwaited},
      {"a data packet", "station STX 64 data(100,100)\n", ResumeOffer::kTaken},
      {"part of a data packet", "station STX C8 data(100,50)\n", ResumeOffer::kTaken},
  };
  // Two times four runs. The ESC falls on the same moment as the loss, and the expected offer is
  // the same with and without it, so a loss must be recognised ahead of the key.
  for (const bool stopToo : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (stopToo ? ", with the stop's ESC" : ""));
      // Late enough for the transcript to be played and early enough to come before the engine's
      // own time-out. After a time-out the engine would send CAN 00 and count the resume as
      // ignored, and the case under test would not occur.
      constexpr uint64_t kDropMs = 60 * 1000;
      TransferRun upload(UploadOpening("", "NAK 06 'R' 00 '100' 00") + c.after, 300);
      HeldUpload held(upload.files, upload.sim.dir.Path() + "HELD.BIN", upload.data.substr(0, 100));
      upload.engine.SetExtended(true, &held);
      upload.sim.station.Drop(kDropMs);
      if (stopToo) upload.sim.keyboard.PressEsc(kDropMs);
      upload.Receive();
      // The server's bytes in the transcript end with the NAK that offers the resume, so a cancel
      // sent into the lost link would show up here.
      EXPECT_EQ(Escaped(upload.sim.station.Sent()), Escaped(upload.transcript.ServerBytes())) << "nothing after the answer";
      EXPECT_TRUE(upload.peer.Finished());
      EXPECT_EQ(upload.engine.transfer.result, TransferLinkFailed);
      EXPECT_EQ(upload.engine.transfer.resumeOffer, c.offer);
    }
  }
}

// --- The engine around the scenarios ---

TEST(TransferEngine, SilentStationGetsSendInits20SecondsApartThenWaits300ForTheAck) {
  TransferRun run(kSevenSendInits + "server CAN 00\n", 512);
  run.Send();

  const std::vector<uint64_t>& times = run.peer.SendTimes();
  // The times are kept per byte, and the eight packets sent have two bytes each. The Send-Inits
  // begin at indices 0, 2 and so on to 12, and the cancel takes 14 and 15.
  ASSERT_EQ(times.size(), 16u);  // seven ENQ 01 and CAN 00
  // Compares the first bytes of neighbouring Send-Inits: six gaps between seven packets. The gap
  // before the cancel, which would be i = 14, is left out.
  for (size_t i = 2; i < 14; i += 2) {
    SCOPED_TRACE(i);
    // 200 pauses of 100 ms: a look at the port or the keyboard costs nothing.
    EXPECT_EQ(times[i] - times[i - 2], 200u * 100u);
  }
  // 3000 pauses for the cancel's ack, then the pause of 5 s at the end.
  const uint64_t waitedForAck = run.sim.clock.Now() - times.back();
  // 3000 x 100 + 5000 = 305000 ms from the cancel's last byte until RunTransfer returned.
  EXPECT_EQ(waitedForAck, 3000u * 100u + 5000u);
  EXPECT_EQ(run.engine.transfer.result, TransferLinkFailed);
}

TEST(TransferEngine, EveryStateChangeIsTraced) {
  TransferRun run(SendOpening("         1") + "server STX 01 data(0,1)\n" + kSendClosing, 1);
  run.Send();
  using Change = std::pair<TransferState, TransferState>;
  // The list starts with SendInit as the state that is left: SetUpSend puts that state into the
  // record before the run, and it is not reported as a change.
  EXPECT_EQ(run.log.changes, (std::vector<Change>{{SendInit, SendHeader},
                                                  {SendHeader, SendData},
                                                  {SendData, SendEof},
                                                  {SendEof, SendEOT},
                                                  {SendEOT, Start}}));
}

TEST(TransferEngine, SentHeaderShowsTheNameAndSizeEndingInColumn37) {
  TransferRun run(SendOpening("       512") +
                      "server STX 00 data(0,256)\nserver STX 00 data(256,256)\n" + kSendClosing,
                  512);
  run.Send();
  // The size text starts 16 columns after the name. README.TXT takes 10, so 6 blanks follow, and
  // then the 7 blanks that pad the size: 13 in all. That makes 26 characters from column 12,
  // ending in column 37, with 5 blanks left up to the edge.
  EXPECT_EQ(run.log.atStart.headerLine, "README.TXT" + std::string(13, ' ') + "512" +
                                            std::string(31 - 26, ' '));
  EXPECT_EQ(run.log.atStart.byteCount, "512" + std::string(9, ' '));
}

// Together with the next test this pins down a difference between the directions: a download of an
// empty file writes the count 0, while an upload of one never touches the field.
TEST(TransferEngine, EmptyFileSentShowsByteCountZero) {
  TransferRun run(SendOpening("         0") + kSendClosing, 0);
  run.Send();
  EXPECT_EQ(run.log.atStart.byteCount, std::string("0").append(11, ' '));
}

TEST(TransferEngine, EmptyFileReceivedLeavesTheByteCountBlank) {
  TransferRun run(ReceiveOpening("0") + kReceiveClosing, 0);
  run.Receive();
  EXPECT_EQ(run.engine.transfer.result, TransferOk);
  EXPECT_EQ(run.log.atStart.byteCount, std::string(12, ' '));
}

TEST(TransferEngine, ReceivedHeaderShowsItsNameReduced) {
  TransferRun run(R"(
      station ENQ 01
      server  ACK 01
      station SOH 1F 'C:\FILES\LONGFILENAME.TEXT' 00 '640' 00
      server  ACK 02
      station EOT 01
      server  CAN 00
  )", 0);
  run.Receive();
  // Directory dropped, name cut to eight characters and extension to three. The size starts 16
  // columns after the name as in a sent header, so 4 blanks follow the 12 characters; being
  // unpadded, it ends in column 30 and not in 37.
  EXPECT_EQ(run.log.atStart.headerLine, "LONGFILE.TEX    640" + std::string(31 - 19, ' '));
}

// The engine waits for a header twice, after the Send-Init and again after the end of file, and an
// end of transfer is taken in both places. The message line must show what was there before, so it
// is blank in the first case and reads as completed in the second.
TEST(TransferEngine, RcvHeaderKeepsTheMessageLineItFinds) {
  struct Row {
    const char* name;
    std::string transcript;
    std::string messageLine;
  };
  const Row rows[] = {
      {"blank once the Send-Init is answered",
       "station ENQ 01\nserver ACK 01\nstation EOT 01\nserver ACK 04\n",
       std::string(kStatusMessages[kMessageBlank])},
      {"message 8 after the end of file", ReceiveOpening("0") + kReceiveClosing,
       std::string(kStatusMessages[kMessageCompletedOk])},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TransferRun run(row.transcript, 0);
    run.Receive();
    EXPECT_TRUE(run.peer.Finished());
    EXPECT_EQ(run.log.atStart.messageLine, row.messageLine);
  }
}

// The expected count is size / 256 + 1. It gives 1 for 0, 1 and 255 bytes, 2 for 256 and 257, and
// 4 for 1000. Reading until an empty read came would cost one more read for each size that ends in
// a partial packet.
TEST(TransferEngine, ReadsTheFileOncePerPacketAndOnceMoreOnlyAfterAFullOne) {
  for (const SizeRow& row : kSizes) {
    SCOPED_TRACE(row.name);
    TransferRun run(SizeScenario(row, Direction::kSend).transcript, row.size);
    run.Send();
    EXPECT_TRUE(run.peer.Finished());
    // A short read is the end: only a file of whole packets needs the empty read.
    EXPECT_EQ(run.files.reads, static_cast<int>(row.size / 256 + 1));
  }
}

// The free space is checked before the window is filled in, so a refused upload leaves no name or
// size behind.
TEST(TransferEngine, RefusedHeaderIsNotShown) {
  TransferRun run(R"(
      station ENQ 01
      server  ACK 01
      station SOH 14 'DATA.BIN' 00 '       512' 00
      server  NAK 11 'Out Of Disc Space'
  )", 0, {.freeSpace = 100});
  run.Receive();
  EXPECT_EQ(run.log.atStart.headerLine, std::string(31, ' '));
}

TEST(TransferEngine, NextTransferStartsWithBlankHeaderAndByteCount) {
  // The NAK after the closing is left over for the second transfer, which thereby ends before it
  // has sent a header.
  TransferRun run(SendOpening("       512") +
                      "server STX 00 data(0,256)\nserver STX 00 data(256,256)\n" + kSendClosing +
                      "station NAK 00\n",  // the second transfer's answer
                  512);
  run.Send();
  ASSERT_EQ(run.engine.transfer.result, TransferOk);
  // Readies the second run by hand, without SetUpSend, so the blank fields checked below must be
  // the work of RunTransfer itself. If it did not reset them, the name and the 512 of the first
  // run would still be there.
  run.engine.transfer.state = SendInit;
  run.engine.transfer.result = TransferAborted;
  run.engine.RunTransfer();
  // The NAK was due before the second ENQ 01 went out; the second run reads it.
  EXPECT_EQ(run.engine.transfer.bytesMoved, 0);
  EXPECT_EQ(run.engine.transfer.headerText[0], '\0');
  EXPECT_EQ(run.log.atStart.headerLine, std::string(31, ' '));
  EXPECT_EQ(run.log.atStart.byteCount, std::string(12, ' '));
}

TEST(TransferEngine, EndsWithBellFiveSecondsMessage9AndAClearedScreen) {
  TransferRun run("server ENQ 01\nstation NAK 00\n", 0);
  run.Send();
  const std::string& written = run.sim.screen.AllWritten();
  // The last bytes written, in order: the bell, the blank message that wipes the line, and the
  // closing message. Anything written after them would make the comparison fail.
  const std::string ending = "\a" + std::string(kStatusMessages[kMessageBlank]) +
                             std::string(kStatusMessages[kMessageReturning]);
  ASSERT_GE(written.size(), ending.size());
  EXPECT_EQ(written.substr(written.size() - ending.size()), ending);
  EXPECT_EQ(run.sim.screen.bells, 1);
  // In steps of 100 ms, so that a station that goes meanwhile ends it.
  EXPECT_EQ(run.sim.clock.pauses, 50);
  // The clock's total also includes the waits for input, at 100 ms each. Taking them off leaves
  // the pause at the end, 50 x 100 ms.
  EXPECT_EQ(run.sim.clock.pausedMs - 100u * static_cast<uint64_t>(run.sim.clock.inputPauses), 5000u);
  EXPECT_EQ(run.sim.screen.clears, 2);  // the window's, and the one at the end
  EXPECT_EQ(run.sim.screen.Row(1), std::string(80, ' '));
}

TEST(TransferEngine, TheFinalPauseLastsAsSetAndNoneAtAllAtZero) {
  // Each pause is a whole number of steps of 100 ms: 1000 ms takes 10 of them, and 0 takes none
  // and so returns without waiting.
  const struct {
    uint32_t ms;
    int pauses;
  } rows[] = {{0, 0}, {1000, 10}, {5000, 50}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ms);
    TransferRun run("server ENQ 01\nstation NAK 00\n", 0);
    run.engine.SetFinalPause(row.ms);
    run.Send();
    EXPECT_EQ(run.sim.clock.pauses, row.pauses);
    EXPECT_EQ(run.sim.clock.pausedMs - 100u * static_cast<uint64_t>(run.sim.clock.inputPauses), row.ms);
    EXPECT_EQ(run.sim.screen.bells, 1) << "the bell rings all the same";
  }
}

TEST(TransferEngine, FreeSpaceIsAskedOfTheUploadDirectory) {
  TransferRun run(ReceiveOpening("0") + kReceiveClosing, 0);
  run.Receive();
  // Exactly one entry: the engine asks once for the upload and uses the directory given to
  // SetUpReceive, even though the header announces 0 bytes.
  EXPECT_EQ(run.files.asked, std::vector<std::string>{run.sim.dir.Path()});
}

TEST(TransferEngine, SecondHeaderNeverWritesTheClosedFile) {
  // The station's second header and its data packet both come ahead of the refusal, so data for a
  // second file are already on their way while the first one is closed.
  TransferRun run(ReceiveOpening("1") + R"(
      station STX 01 data(0,1)
      station ETX 01
      server  ACK 03
      station SOH 0A 'TWO.BIN' 00 '1' 00
      station STX 01 'x'
      server  NAK 0D 'One File Only'
  )", 1);
  run.Receive();
  EXPECT_EQ(run.engine.transfer.result, TransferOk);
  // One byte in total, the first file's. The x of the second file was written nowhere.
  EXPECT_EQ(run.sim.files.written, 1);
  EXPECT_EQ(run.sim.dir.ReadFile("UP.BIN"), run.data);
  EXPECT_EQ(run.sim.files.OpenCount(), 0);
}

// A failed write cancels the transfer but leaves the handle in the record, so the command still
// has to close it. bytesMoved is 256: it counts the packet that was stored whole and nothing of
// the one that failed at 300.
TEST(TransferEngine, FailingWriteLeavesTheFileOpenForTheCommand) {
  TransferRun run(ReceiveOpening("       512") + R"(
      station STX 00 data(0,256)
      station STX 00 data(256,256)
      server  CAN 00
      station ACK 05
  )", 512, {.failWritesAfter = 300});
  run.Receive();
  EXPECT_EQ(run.engine.transfer.result, TransferAborted);
  EXPECT_NE(run.engine.transfer.fileHandle, kNoFile);
  EXPECT_EQ(run.engine.transfer.bytesMoved, 256);
}

// Unlike a failed write, a failed close still clears the handle. Otherwise the command, which
// closes whatever handle it finds in the record, would close the same one a second time.
TEST(TransferEngine, FailingCloseLeavesNoHandleToCloseTwice) {
  TransferRun run(ReceiveOpening("1") + R"(
      station STX 01 data(0,1)
      station ETX 01
      server  CAN 00
      station ACK 05
  )", 1, {.failCloses = true});
  run.Receive();
  EXPECT_EQ(run.engine.transfer.result, TransferAborted);
  EXPECT_EQ(run.engine.transfer.fileHandle, kNoFile);
  EXPECT_EQ(run.sim.files.OpenCount(), 0);
}

// A command's bounds on an upload: the header that announces more is refused
// with the bound's reason, data that pass it (whatever the header said) are
// cancelled with it; the first bound passed speaks, and the area's room is
// one more bound, the last.
TEST(TransferEngine, AnUploadPastABoundIsRefusedAtTheHeaderOrCancelledAsItsDataPassIt) {
  struct Row {
    const char* name;
    std::string transcript;
    int64_t freeSpace;
    std::vector<UploadLimit> limits;
    // Bytes in the file at the end. A packet that would cross the bound is dropped whole: with a
    // bound of 511 the second packet would reach 512, so 256 remain.
    int64_t moved;
    // Empty marks the one row whose upload must succeed; the checks below derive their
    // expectations from that.
    const char* reason;
  };
  // Reaching a bound is allowed, passing it is not: 1000 bytes under a bound of 1000 succeed.
  // Bounds are tried in the order they were set, so 256 bytes go by 5000 and are stopped by 100.
  // The room comes after them: with 700 free, packets reach 256 and 512, and the third would make
  // 768.
  const Row rows[] = {
      {"a header above the bound", R"(
          station ENQ 01
          server  ACK 01
          station SOH 0E 'DATA.BIN' 00 '1000' 00
          server  NAK 0E 'File too large'
       )", kPlenty, {{999, "File too large"}}, 0, "File too large"},
      {"a header at the bound", ReceiveOpening("1000") + R"(
          station STX 00 data(0,256)
          station STX 00 data(256,256)
          station STX 00 data(512,256)
          station STX E8 data(768,232)
       )" + kReceiveClosing, kPlenty, {{1000, "File too large"}}, 1000, ""},
      {"data past the bound under a header of 0", ReceiveOpening("0") + R"(
          station STX 00 data(0,256)
          station STX 00 data(256,256)
          server  CAN 0E 'File too large'
          station STX 00 data(512,256)
          station ACK 05
       )", kPlenty, {{511, "File too large"}}, 256, "File too large"},
      {"the first bound passed speaks", ReceiveOpening("0") + R"(
          station STX 00 data(0,256)
          server  CAN 15 'Upload quota exceeded'
          station ACK 05
       )", kPlenty, {{5000, "File too large"}, {100, "Upload quota exceeded"}}, 0, "Upload quota exceeded"},
      {"a bound refuses before the room", R"(
          station ENQ 01
          server  ACK 01
          station SOH 0E 'DATA.BIN' 00 '1000' 00
          server  NAK 0E 'File too large'
       )", 10, {{999, "File too large"}}, 0, "File too large"},
      {"the room after the bounds", ReceiveOpening("0") + R"(
          station STX 00 data(0,256)
          station STX 00 data(256,256)
          station STX 00 data(512,256)
          server  CAN 11 'Out Of Disc Space'
          station ACK 05
       )", 700, {{5000, "File too large"}}, 512, "Out Of Disc Space"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TransferRun run(row.transcript, 1000, {.freeSpace = row.freeSpace});
    ASSERT_EQ(run.transcript.error, "");
    // Does by hand what Receive does, because LimitUpload has to be called between SetUpReceive
    // and RunTransfer.
    const FileHandle file = run.files.Create((run.sim.dir.Path() + "UP.BIN").c_str());
    ASSERT_TRUE(run.engine.SetUpReceive(file, "UP.BIN", run.sim.dir.Path().c_str()));
    for (const UploadLimit& limit : row.limits) ASSERT_TRUE(run.engine.LimitUpload(limit.bytes, limit.reason));
    run.peer.Begin();
    run.engine.RunTransfer();
    EXPECT_EQ(Escaped(run.sim.station.Sent()), Escaped(run.transcript.ServerBytes()));
    EXPECT_TRUE(run.peer.Finished());
    const TransferContext& transfer = run.engine.transfer;
    const bool passed = row.reason[0] != '\0';
    EXPECT_EQ(transfer.result, passed ? TransferAborted : TransferOk);
    EXPECT_EQ(transfer.limitPassed, passed);
    EXPECT_EQ(transfer.bytesMoved, row.moved);
    EXPECT_EQ(run.sim.files.written, row.moved) << "nothing past the bound is written";
    // A completed upload leaves kCancelledLocally in outcome, so this field alone does not tell
    // whether a transfer succeeded; result does.
    EXPECT_EQ(transfer.outcome, passed ? TransferOutcome::kRefused : TransferOutcome::kCancelledLocally);
    EXPECT_STREQ(transfer.outcomeReason, row.reason);
    // A refused or cancelled upload leaves its file open. The completed one has been closed by the
    // engine, which set the handle to kNoFile.
    if (transfer.fileHandle != kNoFile) run.files.Close(transfer.fileHandle);
  }
}

// Only sets transfers up and never runs them, which is why kNoFile will do as the handle. Setting
// up either direction drops the earlier bounds, so a command has to give them again for each
// upload.
TEST(TransferEngine, BoundsLastForTheUploadSetUpAndAreCountedOut) {
  TransferRun run("", 0);
  ASSERT_TRUE(run.engine.SetUpReceive(kNoFile, "UP.BIN", run.sim.dir.Path().c_str()));
  for (int i = 0; i < kUploadLimitsMax; ++i) EXPECT_TRUE(run.engine.LimitUpload(100 + i, "File too large"));
  EXPECT_FALSE(run.engine.LimitUpload(1, "File too large")) << "no room for one more";
  EXPECT_EQ(run.engine.transfer.limitCount, kUploadLimitsMax);
  ASSERT_TRUE(run.engine.SetUpReceive(kNoFile, "UP.BIN", run.sim.dir.Path().c_str()));
  EXPECT_EQ(run.engine.transfer.limitCount, 0) << "a new upload starts without the last one's";
  run.engine.SetUpSend(kNoFile, "DOWN.BIN", 1);
  EXPECT_EQ(run.engine.transfer.limitCount, 0);
}

TEST(TransferEngine, SetUpReceiveRefusesADirectoryThatDoesNotFit) {
  TransferRun run("", 0);
  // One character more than fits; the last check below uses exactly kDirectoryMax, which is still
  // accepted.
  const std::string tooLong(kDirectoryMax + 1, 'd');
  // Given a value that SetUpReceive would change on success, so the check after the refusal can
  // tell that the record was left as it was.
  run.engine.transfer.state = Start;
  EXPECT_FALSE(run.engine.SetUpReceive(kNoFile, "UP.BIN", tooLong.c_str()));
  EXPECT_EQ(run.engine.transfer.state, Start);
  EXPECT_TRUE(run.engine.SetUpReceive(kNoFile, "UP.BIN", std::string(kDirectoryMax, 'd').c_str()));
  EXPECT_EQ(run.engine.transfer.state, RcvWait);
}

TEST(TransferEngine, SetUpSendFillsTheRecordForSendInit) {
  TransferRun run("", 0);
  // A result left over from an earlier transfer. SetUpSend must replace it with TransferAborted,
  // so that a transfer counts as failed until it has really come to its good end.
  run.engine.transfer.result = TransferOk;
  // The handle 7 belongs to no open file and is only stored, as nothing runs here. The size lies
  // above 4294967296, so it would come back changed if it passed through 32 bits anywhere on its
  // way into the record.
  run.engine.SetUpSend(7, "VERYLONG.TEX", 5000000000);
  EXPECT_EQ(run.engine.transfer.state, SendInit);
  EXPECT_EQ(run.engine.transfer.result, TransferAborted);
  EXPECT_EQ(run.engine.transfer.fileHandle, 7);
  EXPECT_STREQ(run.engine.transfer.fileName, "VERYLONG.TEX");
  EXPECT_EQ(run.engine.transfer.fileSize, 5000000000);
}

}  // namespace
}  // namespace korvane
