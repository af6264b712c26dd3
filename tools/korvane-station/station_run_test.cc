// SPDX-License-Identifier: GPL-2.0-or-later
// A whole station run against a scripted server on loopback TCP.
#include "tools/korvane-station/station_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/korvane-station/wire_notation.h"

namespace korvane::station {
namespace {

// Runs a station against a scripted server on loopback and checks the exit code, both output
// streams and the files left behind. Each test builds a list of steps, hands it to a
// ScriptedServer whose thread plays it on one accepted connection, and calls Run in the test's own
// thread. The server's address passes from the script to the station through Run, and a fresh
// temporary directory serves as the station's download directory. Packets are written in the
// notation that Wire turns into bytes. Outcome waits for the server thread, so it is called after
// Run has returned.
const std::string kWelcome = "\rWelcome G4ABC to Test\r\rFiles>\r";
const std::string kPrompt = "\rFiles>\r";

// One step of the server's side: wait for these bytes from the station, or
// send these, or close, or wait for the station to close with nothing more.
struct Step {
  // kExpect and kSend use bytes; kClose and kExpectEnd leave it empty.
  enum Kind { kExpect, kSend, kClose, kExpectEnd } kind;
  std::string bytes;
};
Step Expect(std::string b) { return {Step::kExpect, std::move(b)}; }
Step Send(std::string b) { return {Step::kSend, std::move(b)}; }
Step ExpectEnd() { return {Step::kExpectEnd, {}}; }
Step Close() { return {Step::kClose, {}}; }

// Plays the script on one connection in a thread of its own; every wait is
// bounded, and a station that says something else ends the script.
class ScriptedServer {
 public:
  // Binding to port 0 lets the kernel pick a free port, and getsockname reads it back for
  // address(). The socket is listening before the constructor returns, so a station may connect
  // even before the thread reaches accept. The thread starts last, in the body, when every member
  // it reads is initialised.
  explicit ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t len = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &len);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Play(); });
  }
  // Joining first keeps the listener open while Play may still use it.
  ~ScriptedServer() {
    thread_.join();
    close(listener_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  /// Where the script stopped, with what the station sent instead.
  std::string Outcome() {
    // The join also makes outcome_ readable here, since Play writes it in the other thread. An
    // empty thread takes the place of the joined one, so that the destructor has something to
    // join.
    thread_.join();
    thread_ = std::thread([] {});
    return outcome_;
  }

 private:
  void Play() {
    pollfd p{listener_, POLLIN, 0};
    // A station that never connects costs ten seconds and is then reported, rather than hanging
    // the test in accept.
    if (poll(&p, 1, 10000) <= 0) {
      outcome_ = "no station called";
      return;
    }
    int fd = accept(listener_, nullptr, nullptr);
    // Bytes received but not yet matched by a step. TCP keeps no message borders, so one recv may
    // hold the end of one expected text and the start of the next; the rest stays here for the
    // next step.
    std::string got;
    for (size_t i = 0; i < script_.size(); ++i) {
      const Step& step = script_[i];
      // MSG_NOSIGNAL keeps a station that has already closed from killing the test program with
      // SIGPIPE.
      if (step.kind == Step::kSend) send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
      if (step.kind == Step::kClose) break;
      if (step.kind == Step::kSend) continue;
      bool ended = false;
      // An expect step reads until it has enough bytes; an end step reads until the station
      // closes, or until ten seconds pass without data.
      while (step.kind == Step::kExpectEnd || got.size() < step.bytes.size()) {
        pollfd q{fd, POLLIN, 0};
        char buffer[4096];
        ssize_t n = poll(&q, 1, 10000) > 0 ? recv(fd, buffer, sizeof buffer, 0) : -1;
        // Only a recv of 0 is an orderly close. A timeout or an error gives -1 and leaves ended
        // false.
        ended = n == 0;
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
      // The end step passes only when the station closed and sent nothing since the last match;
      // leftover bytes in got count against it as well.
      if (step.kind == Step::kExpectEnd && (!ended || !got.empty())) {
        outcome_ = "step " + std::to_string(i) + ": " + (ended ? "" : "no end; ") + "got " + Hex(got);
        break;
      }
      // A short read fails here too, because fewer bytes than expected never compare equal. An end
      // step that passed has empty bytes and goes through unchanged.
      if (got.compare(0, step.bytes.size(), step.bytes) != 0) {
        outcome_ = "step " + std::to_string(i) + ": got " + Hex(got);
        break;
      }
      // With "G4ABC\rD A" received and "G4ABC\r" expected, six bytes go and "D A" is left for the
      // next step.
      got.erase(0, step.bytes.size());
    }
    // Reached by a kClose, by the end of the script and after a mismatch; only the mismatch has
    // filled outcome_ by then.
    if (outcome_.empty()) outcome_ = "done";
    close(fd);
  }

  std::vector<Step> script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string outcome_;
};

struct RunOutput {
  int code;
  std::string out;
  std::string err;
};

class StationRunOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into its argument, so this has to be a writable array.
    char pattern[] = "/tmp/korvane-station-test-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Address, callsign, directory and commands are overwritten here, so a caller's options matter
  // only for the other settings, such as yappC and resume.
  RunOutput Run(const ScriptedServer& server, const std::vector<std::string>& words, StationOptions options = {}) {
    options.address = server.address();
    options.callsign = "G4ABC";
    options.dir = dir_;
    std::string error;
    options.commands = *ParseStationCommands(words, error);
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    int code = StationRun(options, out, err).Run();
    // A memory stream's text pointer and size are final only after a flush or close, so both
    // streams are closed before the strings are built. The buffers then belong to the caller,
    // hence the free calls.
    std::fclose(out);
    std::fclose(err);
    RunOutput result{code, std::string(outText, outSize), std::string(errText, errSize)};
    std::free(outText);
    std::free(errText);
    return result;
  }

  // Hidden names are listed too, so a temporary file the station failed to remove would show up.
  // The order is unspecified, which does not matter to tests that expect one name or none.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  std::string Content(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

// The station speaks first: its callsign goes out before the server has sent anything.
std::vector<Step> Login() { return {Expect("G4ABC\r"), Send(kWelcome)}; }

// Takes the first list by value and appends to that copy, so calls can be nested to chain login,
// transfer start and the rest.
std::vector<Step> With(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The header's length byte counts all that follows it: 5 for the name, 1 for the zero, 10 for the
// right-aligned size and 1 for the last zero make 17, hex 11.
std::vector<Step> DownloadStart() {
  return {Expect("D A X.BIN\r"), Send(Wire("ENQ 01")), Expect(Wire("ACK 01")),
          Send(Wire("SOH 11 'X.BIN' 00 '         3' 00")), Expect(Wire("ACK 02"))};
}

TEST_F(StationRunOverTcp, ADownloadIsStoredUnderTheAnnouncedName) {
  ScriptedServer server(With(Login(), With(DownloadStart(), {
      Send(Wire("STX 03 'abc' ETX 01")), Expect(Wire("ACK 03")), Send(Wire("EOT 01")), Expect(Wire("ACK 04")),
      Send("\r\rTransfer OK\r" + kPrompt), Expect("B\r"), Close()})));
  RunOutput run = Run(server, {"get:A:X.BIN", "bye"});
  EXPECT_EQ(server.Outcome(), "done");
  EXPECT_EQ(run.code, kExitOk) << run.err;
  // Each CR from the server appears as a newline, and the packets between the two prompts leave no
  // trace in the output.
  EXPECT_EQ(run.out, "\nWelcome G4ABC to Test\n\nFiles>\n\n\nTransfer OK\n\nFiles>\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"X.BIN"});
  EXPECT_EQ(Content("X.BIN"), "abc");
}

TEST_F(StationRunOverTcp, ADownloadCutOffLeavesNoFileAndSaysSo) {
  // The header announced three bytes but the link closes after one. Without resume the data is
  // only in the temporary file, which must be gone afterwards.
  ScriptedServer server(With(Login(), With(DownloadStart(), {Send(Wire("STX 01 'a'")), Close()})));
  RunOutput run = Run(server, {"get:A:X.BIN", "bye"});
  EXPECT_EQ(run.code, kExitTransfer);
  EXPECT_EQ(run.err,
            "korvane-station: download of X.BIN failed: the server closed the connection during the transfer\n");
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(StationRunOverTcp, ACancelFromTheServerIsAcknowledgedAndReported) {
  // The station has to answer the cancel with ACK 05 and then still read the server's text up to
  // the prompt.
  ScriptedServer server(With(Login(), With(DownloadStart(), {
      Send(Wire("CAN 00")), Expect(Wire("ACK 05")), Send("\r\rTransfer aborted\r" + kPrompt), Close()})));
  RunOutput run = Run(server, {"get:A:X.BIN"});
  EXPECT_EQ(server.Outcome(), "done");
  EXPECT_EQ(run.code, kExitTransfer);
  EXPECT_EQ(run.err, "korvane-station: download of X.BIN failed: the server cancelled the transfer\n");
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(StationRunOverTcp, AnUploadRefusedForLackOfSpaceGivesTheReason) {
  std::string local = dir_ + "/up.bin";
  std::ofstream(local) << "12345";
  ScriptedServer server(With(Login(), {
      Expect("U U UP.BIN\r"), Send("\rReady to receive file\r"), Expect(Wire("ENQ 01")), Send(Wire("ACK 01")),
      Expect(Wire("SOH 12 'UP.BIN' 00 '         5' 00")), Send(Wire("NAK 11 'Out Of Disc Space'")),
      Send("\r\rTransfer aborted\r" + kPrompt), Close()}));
  RunOutput run = Run(server, {"put:U:" + local + ":UP.BIN"});
  EXPECT_EQ(server.Outcome(), "done");
  EXPECT_EQ(run.code, kExitTransfer);
  EXPECT_EQ(run.err, "korvane-station: upload of " + local + " failed: the server refused the file: Out Of Disc Space\n");
}

TEST_F(StationRunOverTcp, AnUploadSendsTheFileInPackets) {
  std::string local = dir_ + "/up.bin";
  // One byte more than a full packet: 257 splits into 256 and 1. A length byte of 00 stands for
  // 256, as the expected STX 00 shows.
  std::ofstream(local) << std::string(257, 'u');
  ScriptedServer server(With(Login(), {
      Expect("U U up.bin\r"), Send("\rReady to receive file\r"), Expect(Wire("ENQ 01")), Send(Wire("ACK 01")),
      Expect(Wire("SOH 12 'up.bin' 00 '       257' 00")), Send(Wire("ACK 02")),
      Expect(Wire("STX 00") + std::string(256, 'u') + Wire("STX 01 'u' ETX 01")), Send(Wire("ACK 03")),
      Expect(Wire("EOT 01")), Send(Wire("ACK 04")), Send("\rTransfer OK\r" + kPrompt), Close()}));
  RunOutput run = Run(server, {"put:U:" + local});
  EXPECT_EQ(server.Outcome(), "done");
  EXPECT_EQ(run.code, kExitOk) << run.err;
}

TEST_F(StationRunOverTcp, AFailureReplyEndsTheRunWithExitThree) {
  ScriptedServer server(With(Login(), {Expect("W Q\r"), Send("\r\rArea Q not active !!\r" + kPrompt), Close()}));
  // V is queued behind the refused command; the exact error text below leaves no room for a report
  // about it.
  RunOutput run = Run(server, {"cmd:W Q", "cmd:V"});
  EXPECT_EQ(run.code, kExitRefused);
  EXPECT_EQ(run.err, "korvane-station: 'W Q' was refused: Area Q not active !!\n");
}

TEST_F(StationRunOverTcp, ABusyServerEndsTheRunWithItsTextShown) {
  // The connection ends without any prompt, yet the text received so far must still be shown.
  ScriptedServer server({Expect("G4ABC\r"), Send("Port busy\r"), Close()});
  RunOutput run = Run(server, {"cmd:V"});
  EXPECT_EQ(run.code, kExitLink);
  EXPECT_EQ(run.out, "Port busy\n");
  EXPECT_EQ(run.err, "korvane-station: the server closed the connection before its welcome and prompt\n");
}

TEST_F(StationRunOverTcp, RawBytesGoOutUnchangedAndWaitTakesTheReply) {
  // The escapes become single bytes and no CR is added beyond the one written as \r. The
  // unrecognised-command reply is simply taken by wait and does not fail the run.
  ScriptedServer server(With(Login(), {Expect(Wire("ESC '[1m' 00 CR")), Send("\r\rUnrecognised command '?'\r" + kPrompt),
                                       Close()}));
  RunOutput run = Run(server, {"raw:\\e[1m\\0\\r", "wait"});
  EXPECT_EQ(server.Outcome(), "done");
  EXPECT_EQ(run.code, kExitOk) << run.err;
}

// Turns the YAPP extensions on in both cases; resume is what varies.
StationOptions Extended(bool resume) {
  StationOptions options;
  options.yappC = true;
  options.resume = resume;
  return options;
}

// The date field adds 8 characters and a zero to the plain header, so the length grows from 17 to
// 26, hex 1A. The answer is the station's reply to that header, which depends on what it already
// holds locally.
std::vector<Step> DatedDownloadStart(const std::string& answer) {
  return {Expect("D A X.BIN\r"), Send(Wire("ENQ 01")), Expect(Wire("ACK 01")),
          Send(Wire("SOH 1A 'X.BIN' 00 '         5' 00 '5A2F645C' 00")), Expect(Wire(answer))};
}

TEST_F(StationRunOverTcp, AResumedDownloadGoesOnAfterTheLocalFileAndSaysWhere) {
  std::ofstream(dir_ + "/X.BIN") << "ab";
  // The two bytes on disk become the '2' in the station's answer, and the server sends only the
  // other three. The byte after the data is the low byte of its sum: 63 + 64 + 65 = 12C in hex, so
  // 2C.
  ScriptedServer server(With(Login(), With(DatedDownloadStart("NAK 06 52 00 '2' 00 43 00"), {
      Send(Wire("STX 03 'cde' 2C ETX 01")), Expect(Wire("ACK 03")), Send(Wire("EOT 01")), Expect(Wire("ACK 04")),
      Send("\r\rTransfer OK\r" + kPrompt), Close()})));
  RunOutput run = Run(server, {"get:A:X.BIN"}, Extended(true));
  EXPECT_EQ(server.Outcome(), "done");
  EXPECT_EQ(run.code, kExitOk) << run.err;
  EXPECT_EQ(run.err, "korvane-station: resumed the download of X.BIN at byte 2\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"X.BIN"});
  EXPECT_EQ(Content("X.BIN"), "abcde");
}

TEST_F(StationRunOverTcp, ABrokenDownloadUnderResumeKeepsWhatArrivedForTheNextRun) {
  // No local file exists, so there is no offset to ask for and the answer is a plain acceptance
  // with checksums. The two bytes that arrive are written straight to X.BIN and stay there.
  ScriptedServer server(With(Login(), With(DatedDownloadStart("ACK ACK"), {Send(Wire("STX 02 'ab' C3")), Close()})));
  RunOutput run = Run(server, {"get:A:X.BIN"}, Extended(true));
  EXPECT_EQ(run.code, kExitTransfer);
  EXPECT_EQ(run.err, "korvane-station: download of X.BIN failed: the server closed the connection during the "
                     "transfer; 2 bytes are kept in " + dir_ + "/X.BIN to resume\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"X.BIN"});
  EXPECT_EQ(Content("X.BIN"), "ab");
}

TEST_F(StationRunOverTcp, APlainUploadOfferedAResumeEndsTheRunWithoutCancellingIt) {
  std::string local = dir_ + "/up.bin";
  std::ofstream(local) << "abcde";
  ScriptedServer server(With(Login(), {
      Expect("U U up.bin\r"), Send("\rReady to receive file\r"), Expect(Wire("ENQ 01")), Send(Wire("ACK 01")),
      Expect(Wire("SOH 12 'up.bin' 00 '         5' 00")), Send(Wire("NAK 04 52 00 '3' 00")), ExpectEnd()}));
  RunOutput run = Run(server, {"put:U:" + local, "cmd:V"});
  EXPECT_EQ(server.Outcome(), "done");
  EXPECT_EQ(run.code, kExitTransfer);
  EXPECT_EQ(run.err, "korvane-station: upload of " + local + " failed: the server holds 3 bytes of this file from "
                     "a broken upload and asks to go on from there; --resume or --yapp-c takes that up\n");
}

TEST_F(StationRunOverTcp, AYappCUploadSendsTheFilesDateAndFollowsTheServersAnswer) {
  struct Row {
    const char* name;
    const char* answer;
    const char* data;
    const char* note;
  };
  // Checksums are low bytes of the sum: 'abcde' adds up to 1EF in hex and gives EF, 'de' gives C9.
  // In the second row the station skips the three bytes the server holds.
  const Row rows[] = {
      {"checksums", "ACK ACK", "STX 05 'abcde' EF", ""},
      {"resume", "NAK 06 52 00 '3' 00 43 00", "STX 02 'de' C9", "resumed the upload of LOCAL at byte 3"},
  };
  std::string local = dir_ + "/up.bin";
  std::ofstream(local) << "abcde";
  std::tm when{};
  when.tm_year = 125, when.tm_mon = 0, when.tm_mday = 15, when.tm_hour = 12, when.tm_min = 34, when.tm_sec = 56;
  // Lets mktime work out daylight saving for the local zone, so the file's local time is the one
  // set above wherever the test runs.
  when.tm_isdst = -1;
  // The second entry is the modification time, the one the upload sends.
  timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(With(Login(), {
        Expect("U U up.bin\r"), Send("\rReady to receive file\r"), Expect(Wire("ENQ 01")), Send(Wire("ACK 01")),
        Expect(Wire("SOH 1B 'up.bin' 00 '         5' 00 '5A2F645C' 00")), Send(Wire(row.answer)),
        Expect(Wire(row.data) + Wire("ETX 01")), Send(Wire("ACK 03")), Expect(Wire("EOT 01")), Send(Wire("ACK 04")),
        Send("\rTransfer OK\r" + kPrompt), Close()}));
    // Resume is off here, so the second row shows that yappC alone is enough to follow the
    // server's offer.
    RunOutput run = Run(server, {"put:U:" + local}, Extended(false));
    EXPECT_EQ(server.Outcome(), "done");
    EXPECT_EQ(run.code, kExitOk) << run.err;
    std::string note = row.note;
    // The directory name is random, so the table holds LOCAL and the real path is put in here.
    if (!note.empty()) note = "korvane-station: " + note.replace(note.find("LOCAL"), 5, local) + "\n";
    EXPECT_EQ(run.err, note);
  }
}

}  // namespace
}  // namespace korvane::station
