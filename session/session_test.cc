// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/recording_transfer_log.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/test_node_timeline.h"

namespace korvane {
namespace {

// Runs whole sessions against a simulated node and compares the bytes the station was sent, the
// commands the node was given and the entries in the transfer log. A test connects a station,
// schedules what it types in milliseconds, and calls RunSession, which returns after a B, after
// the idle limit or when the link is lost. Input is spaced out in time because what arrives during
// a reply is dropped. FreshStation serves tables of sessions, SessionTest puts a recording
// timeline between link and station, and LoggedStation adds a recorded log and lets a policy be
// passed in.
const std::string kWelcome = "\rWelcome G4ABC to Korvane Test\r";
// A reply brings two CRs of its own, so three stand between the prompt text and the words of a
// reply.
const std::string kPrompt = "\rkorvane>\r";

// A station on a platform of its own, for tables of whole sessions.
struct FreshStation {
  FreshStation() {
    link.SetPortNumber(1);
    sim.station.Connect("G4ABC", 0);
  }
  void RunSession(const ServerConfig& config) {
    // Built and run in one statement: Session keeps only the pointer to the path, and a temporary
    // string lives until the statement ends.
    Session(sim.Get(), link, config, sim.dir.Path().c_str()).RunSession("G4ABC");
  }

  sim::SimPlatform sim;
  Link link{sim.station, sim.keyboard, sim.screen};
};

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // The session takes its port from config and the link has its own, so both are set to 1.
    config.portNumber = 1;
    std::strcpy(config.systemName, "Korvane Test");
    std::strcpy(config.promptText, "korvane>");
    link.SetPortNumber(1);
  }

  // Unlike FreshStation, this fixture leaves connecting the station to the test.
  void RunSession() {
    Session session(Platform{timeline, sim.files, sim.keyboard, sim.clock, sim.screen, sim.clock},
                    link, config, sim.dir.Path().c_str());
    session.RunSession("G4ABC");
  }

  sim::SimPlatform sim;
  // Stands in front of the station for the link and for the session's platform alike, so the order
  // and times of the calls from both end up in one list. It has to be declared before link, which
  // is built on it.
  NodeTimeline timeline{sim.station, sim.clock};
  Link link{timeline, sim.keyboard, sim.screen};
  ServerConfig config;
};

TEST_F(SessionTest, EachCommandLineGetsItsReply) {
  // Sent without a CR, as the 80th character completes the line. The reply is 24 characters, the
  // 80 of the line and 2 more: 106, which is kReplyMax.
  const std::string eighty(80, 'q');
  struct Row {
    const char* name;
    std::string line;
    std::string reply;
  };
  // The brace directly follows z in ASCII and so tests the upper end of the range that is
  // converted. The tab is not skipped as a blank, so it and not the V is the command's first
  // character.
  const Row rows[] = {
      {"version", "v\r", "\r\rKorvane YAPP File Server Ver 1.00\r"},
      {"only the first letter counts", "VERSION please\r", "\r\rKorvane YAPP File Server Ver 1.00\r"},
      {"help", "HELP\r", "\r\rUse B to leave\r"},
      {"help after blanks, lower case", "   help\r", "\r\rUse B to leave\r"},
      {"information text missing", "i\r", "\r\rSorry - File Unavailable\r"},
      {"empty line", "\r", "\r\rUnrecognised command ''\r"},
      {"a line of blanks", "     \r", "\r\rUnrecognised command ''\r"},
      {"the whole upper-cased rest", "  x y\r", "\r\rUnrecognised command 'X Y'\r"},
      {"only a to z are upper-cased", "z\xe4{b\r", "\r\rUnrecognised command 'Z\xe4{B'\r"},
      {"an 80-character line: the longest reply", eighty,
       "\r\rUnrecognised command '" + std::string(80, 'Q') + "'\r"},
      {"a tab is no blank", "\tv\r", "\r\rUnrecognised command '\tV'\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshStation fresh;
    fresh.sim.dir.Write("korvane.hlp", "Use B to leave\r\n");
    fresh.sim.station.Deliver(row.line, 1000);
    // A second later, when the reply is out: sent along with the line, the B would be dropped and
    // the session would run into the idle limit.
    fresh.sim.station.Deliver("B\r", 2000);

    fresh.RunSession(config);

    EXPECT_EQ(fresh.sim.station.Sent(), kWelcome + kPrompt + row.reply + kPrompt);
  }
}

// The CR completes the line; the LF behind it is drained by the reply, unless
// it comes only once the next line is being read: then it is an empty line.
TEST_F(SessionTest, AStationThatEndsItsLinesWithCrLfGetsAnEmptyLineOnlyFromALateLf) {
  const std::string version = "\r\rKorvane YAPP File Server Ver 1.00\r";
  struct Row {
    const char* name;
    uint64_t lfMs;  // when the LF of "V\r\n" comes; the V and CR come at 1000
    std::string sent;
  };
  // At 1000 the LF already waits behind the CR when the reply goes out, and is dropped with it. At
  // 1500 the next ReadUserLine is waiting, takes the LF for a CR and returns an empty line.
  const Row rows[] = {
      {"the LF with its CR", 1000, kWelcome + kPrompt + version + kPrompt},
      {"the LF while the next line is read", 1500,
       kWelcome + kPrompt + version + kPrompt + "\r\rUnrecognised command ''\r" + kPrompt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshStation fresh;
    fresh.sim.station.Deliver("V\r", 1000);
    fresh.sim.station.Deliver("\n", row.lfMs);
    fresh.sim.station.Deliver("B\r\n", 3000);

    fresh.RunSession(config);

    EXPECT_EQ(fresh.sim.station.Sent(), row.sent);
    EXPECT_EQ(fresh.sim.station.byeCalls, 1);
    // No further line is read after the B, yet the LF behind it must not be left in the port.
    EXPECT_EQ(fresh.sim.station.Unread(), 0u);
  }
}

TEST_F(SessionTest, ByeRequestsTheByeAndSendsNothingMore) {
  sim.station.Connect("G4ABC", 0);
  sim.station.Deliver("bYe now\r", 1000);

  RunSession();

  EXPECT_EQ(sim.station.Sent(), kWelcome + kPrompt);
  EXPECT_EQ(sim.station.byeCalls, 1);
  // The session asks for port 1, and the node is given unit 0.
  EXPECT_EQ(sim.station.byeUnit, 0);
  // Commands to the node are recorded apart from the text to the station, so neither of these
  // shows up in Sent.
  EXPECT_EQ(sim.station.Commands(), (std::vector<std::string>{"TRANS\r", "D\r"}));
}

TEST_F(SessionTest, EndsWithPauseCommandModePauseAndDisconnect) {
  sim.station.Connect("G4ABC", 0);
  sim.station.Deliver("B\r", 1000);

  RunSession();

  // The list starts with the bye itself, so three events mean that nothing but the command mode
  // and the disconnect follows it.
  const std::vector<NodeTimeline::Event> end = timeline.From("bye");
  ASSERT_EQ(end.size(), 3u);
  EXPECT_EQ(end[1].what, "command mode");
  EXPECT_EQ(end[1].atMs - end[0].atMs, 500u);
  EXPECT_EQ(end[2].what, "D\r");
  // The first gap must be exactly 500 ms, while the second may run up to 4 ms over.
  EXPECT_GE(end[2].atMs - end[1].atMs, 500u);
  EXPECT_LT(end[2].atMs - end[1].atMs, 505u);
}

TEST_F(SessionTest, StartsWithTransparentModeWelcomeAndPrompt) {
  sim.station.Connect("G4ABC", 0);
  sim.station.Deliver("B\r", 1000);

  RunSession();

  const std::vector<NodeTimeline::Event>& events = timeline.events;
  ASSERT_GE(events.size(), 2u);
  // TRANS is meant for the node and not for the station, so command mode has to come first.
  EXPECT_EQ(events[0].what, "command mode");
  EXPECT_EQ(events[1].what, "TRANS\r");
  EXPECT_EQ(sim.station.Sent().substr(0, kWelcome.size()), kWelcome);
}

TEST_F(SessionTest, EmptyPromptIsTwoCrs) {
  // The format's own two CRs remain when the text between them is empty.
  config.promptText[0] = '\0';
  sim.station.Connect("G4ABC", 0);
  sim.station.Deliver("V\r", 1000);
  sim.station.Deliver("B\r", 2000);

  RunSession();

  EXPECT_EQ(sim.station.Sent(),
            kWelcome + "\r\r" + "\r\rKorvane YAPP File Server Ver 1.00\r" + "\r\r");
}

TEST_F(SessionTest, SilenceForFiveMinutesEndsTheSessionWithoutAWord) {
  sim.station.Connect("G4ABC", 0);
  // Proves that the limit is counted anew for the next line: the five minutes run from here, not
  // from the start of the session.
  sim.station.Deliver("V\r", 1000);

  RunSession();

  EXPECT_EQ(sim.station.Sent(), kWelcome + kPrompt + "\r\rKorvane YAPP File Server Ver 1.00\r" +
                                    kPrompt);
  // A time-out goes straight to EndSession; only the B command requests a bye.
  EXPECT_EQ(sim.station.byeCalls, 0);
  EXPECT_EQ(sim.station.Commands(), (std::vector<std::string>{"TRANS\r", "D\r"}));
  const std::vector<NodeTimeline::Event> end = timeline.From("D\r");
  ASSERT_EQ(end.size(), 1u);
  // 5461 ticks from the last character, then the two pauses of 500 ms in EndSession. The upper
  // bound leaves 200 ms of play.
  EXPECT_GE(end[0].atMs, sim::MsForTicks(sim::TicksAt(1000) + 5461) + 1000);
  EXPECT_LT(end[0].atMs, sim::MsForTicks(sim::TicksAt(1000) + 5461) + 1200);
}

TEST_F(SessionTest, LostLinkEndsTheSessionAndTheNodeStillHearsTheDisconnect) {
  sim.station.Connect("G4ABC", 0);
  // Without a CR the V is still an unfinished line when the link drops, so it is not carried out
  // and no version reply is sent.
  sim.station.Deliver("V", 1000);
  sim.station.Drop(2000);

  RunSession();

  EXPECT_TRUE(link.linkLost);
  EXPECT_EQ(sim.station.Sent(), kWelcome + kPrompt);
  // The D goes out through SendText, which EndSession uses so that linkLost does not hold it back.
  EXPECT_EQ(sim.station.Commands(), (std::vector<std::string>{"TRANS\r", "D\r"}));
  EXPECT_EQ(sim.station.byeCalls, 0);
}

TEST_F(SessionTest, StartsWithLinkLostCleared) {
  // As a lost station before this one would leave it. RunSession has to clear the flag before the
  // welcome.
  link.linkLost = true;
  sim.station.Connect("G4ABC", 0);
  sim.station.Deliver("B\r", 1000);

  RunSession();

  EXPECT_EQ(sim.station.Sent(), kWelcome + kPrompt);
}

TEST_F(SessionTest, LocalKeysWorkAsTheStationsAndAltXIsDropped) {
  sim.station.Connect("G4ABC", 0);
  sim.keyboard.PressAltX(500);
  sim.keyboard.Type("v\r", 1000);
  sim.keyboard.Type("b\r", 2000);

  RunSession();

  EXPECT_EQ(sim.station.Sent(), kWelcome + kPrompt + "\r\rKorvane YAPP File Server Ver 1.00\r" +
                                    kPrompt);
  EXPECT_EQ(sim.station.byeCalls, 1);
  EXPECT_EQ(sim.keyboard.Waiting(), 0u);
}

TEST_F(SessionTest, WhatTheStationTypesDuringAReplyIsShownAndDropped) {
  // Long enough to be told apart from the prompts around it in what was sent.
  sim.dir.Write("korvane.hlp", std::string(200, 'h') + "\r\n");
  sim.station.Connect("G4ABC", 0);
  // V comes right behind H, while the help text goes out.
  sim.station.Deliver("H\rV\r", 1000);
  sim.station.Deliver("B\r", 3000);

  RunSession();

  // No version reply appears, so the V was not kept for the next read.
  EXPECT_EQ(sim.station.Sent(),
            kWelcome + kPrompt + "\r\r" + std::string(200, 'h') + "\r" + kPrompt);
  // Dropped input still reaches the local screen, where the operator can see it.
  EXPECT_NE(sim.screen.AllWritten().find("V\r\n"), std::string::npos);
}


// Rights as the program's rules would give them: uploads for G4ABC only.
class UploadsForG4abc : public StationPolicy {
 public:
  StationRights RightsOf(const char* station) const override {
    // Noted so that a test can check how often the policy was asked and with which form of the
    // callsign.
    asked.push_back(station);
    // The whole string is compared, so the same callsign with an SSID gets no upload right.
    return StationRights{std::string(station) == "G4ABC"};
  }
  // Mutable because RightsOf is const in the interface and still has to note the call.
  mutable std::vector<std::string> asked;
};

// The log tells a session that ended by the idle time-out from one whose
// station left: the time-out's line comes before the disconnect.

// A station on a platform of its own whose transfer log is recorded, for
// what a session tells the log and what the sysop's rules refuse.
struct LoggedStation {
  LoggedStation() {
    // Has to happen before a Session is built, since Session keeps its own copy of the platform.
    platform.transferLog = &log;
    link.SetPortNumber(1);
    config.portNumber = 1;
    std::strcpy(config.systemName, "Korvane Test");
    std::strcpy(config.promptText, "korvane>");
  }
  // Sets up one area below the simulated directory with exactly one of the two rights. directory
  // has to end in a slash, because file names are put right behind it.
  void AddArea(char letter, const std::string& directory, const char* description, bool upload) {
    FileArea& area = config.areas.ForLetter(letter);
    // Clears both rights first, so that only the one set below remains.
    area = FileArea{};
    std::strcpy(area.path, (sim.dir.Path() + directory).c_str());
    std::strcpy(area.description, description);
    (upload ? area.uploadAllowed : area.downloadAllowed) = 1;
  }

  sim::SimPlatform sim;
  // Declared before platform and so destroyed after it, as platform holds a pointer to it.
  sim::RecordingTransferLog log;
  Platform platform = sim.Get();
  Link link{sim.station, sim.keyboard, sim.screen};
  ServerConfig config;
};

TEST(SessionLog, TheIdleTimeOutIsLoggedBeforeTheDisconnectAndALostLinkIsNot) {
  using Kind = sim::RecordingTransferLog::Kind;
  // Nobody types in either run. Without the drop the session lasts until the idle limit; with it,
  // it ends after two seconds.
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "gone");
    LoggedStation station;
    station.sim.station.Connect("G4ABC", 0);
    if (!silent) station.sim.station.Drop(2000);
    Session(station.platform, station.link, station.config, station.sim.dir.Path().c_str()).RunSession("G4ABC-7");
    std::vector<Kind> kinds;
    for (const auto& entry : station.log.entries()) kinds.push_back(entry.kind);
    // Both ways make ReadUserLine return 1, and linkLost alone decides whether the time-out is
    // logged.
    const std::vector<Kind> want = silent ? std::vector<Kind>{Kind::kConnected, Kind::kTimedOut, Kind::kDisconnected}
                                          : std::vector<Kind>{Kind::kConnected, Kind::kDisconnected};
    EXPECT_EQ(kinds, want);
    // The log gets the callsign exactly as RunSession was given it, SSID included.
    EXPECT_EQ(station.log.entries().back().callsign, "G4ABC-7");
  }
}

TEST(SessionRights, UForAStationLeftOutOfUploadsIsOneLineBeforeAnyYappByteAndTheSessionGoesOn) {
  LoggedStation station;
  // The area itself takes uploads, so the refusal can come only from the station's rights.
  station.AddArea('U', "up/", "Uploads", true);
  UploadsForG4abc policy;
  station.sim.station.Connect("M0XYZ", 0);
  station.sim.station.Deliver("u u new.txt\r", 1000);
  // Proves that the session goes on after the refusal.
  station.sim.station.Deliver("V\r", 2000);
  station.sim.station.Deliver("B\r", 3000);

  Session(station.platform, station.link, station.config, station.sim.dir.Path().c_str(), &policy)
      .RunSession("M0XYZ-7");

  // The welcome drops the SSID while the refusal names the station in full.
  EXPECT_EQ(station.sim.station.Sent(), "\rWelcome M0XYZ to Korvane Test\r" + kPrompt +
                                            "\r\rUploads are not open to M0XYZ-7 !!\r" + kPrompt +
                                            "\r\rKorvane YAPP File Server Ver 1.00\r" + kPrompt);
  // Asked once as the session starts, although three commands follow; the rights then hold until
  // it ends.
  EXPECT_EQ(policy.asked, (std::vector<std::string>{"M0XYZ-7"}));
  const sim::RecordingTransferLog& log = station.log;
  ASSERT_EQ(log.refusals().size(), 1u);
  EXPECT_EQ(log.refusals()[0].reason, Refusal::kUploadNotAllowed);
  EXPECT_EQ(log.refusals()[0].callsign, "M0XYZ-7");
  // The refusal returns before TransferCommand is called, so there is no transfer whose end could
  // be logged.
  EXPECT_TRUE(log.Ended().empty()) << "no transfer was begun";
}

TEST(SessionRights, DFromAStationLeftOutOfUploadsIsADownloadAsEver) {
  LoggedStation station;
  station.AddArea('A', "files/", "Files", false);
  UploadsForG4abc policy;
  station.sim.station.Connect("M0XYZ", 0);
  // No such file was written, so the download fails, but only after the command has got past the
  // check of rights.
  station.sim.station.Deliver("d a none.txt\r", 1000);
  station.sim.station.Deliver("B\r", 2000);

  Session(station.platform, station.link, station.config, station.sim.dir.Path().c_str(), &policy)
      .RunSession("M0XYZ-7");

  EXPECT_EQ(station.sim.station.Sent().find("Uploads are not open"), std::string::npos) << station.sim.station.Sent();
  EXPECT_TRUE(station.log.refusals().empty());
  // The failed attempt still leaves an entry, which shows that the D was handed on and not
  // refused.
  ASSERT_EQ(station.log.Ended().size(), 1u) << "the download was looked up";
  EXPECT_EQ(station.log.Ended()[0].command, 'D');
}

}  // namespace
}  // namespace korvane
