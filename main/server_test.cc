// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/recording_transfer_log.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/test_node_timeline.h"
#include "tests/support/yapp_test_peer.h"

namespace korvane {
namespace {

using Lines = std::vector<std::string>;

// The last line gets its CR LF too. The reader takes settings by position: port, application
// number, system name, area lines up to "*", then the prompt, so the order of the strings matters.
std::string Cfg(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kStandardCfg =
    Cfg({"1", "10", "Korvane Test", "A,/srv/files,Files,Y,N", "*", "korvane>"});

const Lines kRegister = {"ECHO OFF\r", "APPL $0A\r", "MONITOR OFF\r", "CONOK ON\r"};
const Lines kDeregister = {"APPL $00\r", "CONOK OFF\r", "ECHO OFF\r"};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ServerTest : public ::testing::Test {
 protected:
  int Run() { return Run(sim.Get()); }
  int Run(const Platform& platform) {
    // The server takes its directory from the program's path, so korvane.cfg is looked for in the
    // simulated directory. The temporary path string lives until RunServer has returned.
    return RunServer(platform, (sim.dir.Path() + "korvane").c_str());
  }
  // Swaps only the node. sim.clock fills two places, as the clock and as the multitasker the
  // service loop yields to, which is why yields are counted on it.
  Platform With(NodeHost& node) {
    return Platform{node, sim.files, sim.keyboard, sim.clock, sim.screen, sim.clock};
  }

  sim::SimPlatform sim;
};

// Keys, answers and stations are scheduled on the virtual clock before Run, because the service
// loop returns only when it reads Alt-X.
TEST_F(ServerTest, RegistersWaitsUntilAltXThenWithdrawsAndClearsTheScreen) {
  sim.dir.Write("korvane.cfg", kStandardCfg);
  sim.station.SetCommandAnswer("OK\r");
  sim.keyboard.PressAltX(1000);

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(sim.station.Commands(), Join({kRegister, kDeregister}));
  EXPECT_EQ(sim.station.commandModeCalls, 2);
  EXPECT_EQ(sim.station.presenceCalls, 1);
  EXPECT_EQ(sim.station.setUpCalls, 1);
  EXPECT_EQ(sim.station.setUpUnit, 0);
  EXPECT_EQ(sim.station.setUpParameters, 0xE3);
  EXPECT_EQ(sim.station.Sent(), "");
  // The loop really waited: it asked the node and yielded until the key came.
  EXPECT_GT(sim.station.queryCalls, 0);
  EXPECT_GT(sim.clock.yields, 0);
  EXPECT_GE(sim.clock.Now(), 1000u);
  // Cleared at the start and at the end; the node's answers showed between.
  EXPECT_EQ(sim.screen.clears, 2);
  // Written() holds what came since the last clear, AllWritten() the whole run, so the first is
  // empty after the closing clear while the second still has each command and its answer.
  EXPECT_EQ(sim.screen.Written(), "");
  EXPECT_EQ(sim.screen.Row(1), std::string(80, ' '));
  EXPECT_EQ(sim.screen.AllWritten(),
            "ECHO OFF\r\nOK\r\nAPPL $0A\r\nOK\r\nMONITOR OFF\r\nOK\r\nCONOK ON\r\nOK\r\n"
            "APPL $00\r\nOK\r\nCONOK OFF\r\nOK\r\nECHO OFF\r\nOK\r\n");
}

TEST_F(ServerTest, GivesTheApplicationNumberInUpperCaseHexOfTwoDigitsAtLeast) {
  struct Row {
    const char* number;
    const char* command;
  };
  // The number is taken as 16 bits and printed with at least two digits: 10 becomes 0A, 256 needs
  // three digits, and -1 wraps to FFFF.
  const Row rows[] = {
      {"10", "APPL $0A\r"},   {"255", "APPL $FF\r"}, {"0", "APPL $00\r"},
      {"171", "APPL $AB\r"},  {"256", "APPL $100\r"}, {"-1", "APPL $FFFF\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    // A platform of its own for each row, or the command list would go on growing and the indexes
    // below would point at earlier rows.
    sim::SimPlatform fresh;
    fresh.dir.Write("korvane.cfg", Cfg({"1", row.number, "Name", "*", ">"}));
    fresh.keyboard.PressAltX();
    EXPECT_EQ(RunServer(fresh.Get(), (fresh.dir.Path() + "korvane").c_str()), 0);
    ASSERT_EQ(fresh.station.Commands().size(), 7u);
    EXPECT_EQ(fresh.station.Commands()[1], row.command);
    // Index 4 follows the four registration commands: it is the first command of the withdrawal,
    // which gives $00 whatever number was registered.
    EXPECT_EQ(fresh.station.Commands()[4], "APPL $00\r");
  }
}

TEST_F(ServerTest, MissingNodeIsShownWithoutLineEndAndEndsWithOneBeforeAnythingReachesTheNode) {
  sim.dir.Write("korvane.cfg", kStandardCfg);
  sim.station.presence = 0;
  sim.keyboard.PressAltX();

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(sim.screen.Written(), "BPQ Code not loaded");
  // Only the clear at the start happens: the failed node check returns before the second one, so
  // the message stays on the screen.
  EXPECT_EQ(sim.screen.clears, 1);
  EXPECT_EQ(sim.station.presenceCalls, 1);
  EXPECT_EQ(sim.station.setUpCalls, 0);
  EXPECT_EQ(sim.station.statusCalls, 0);
  EXPECT_EQ(sim.station.receiveCalls, 0);
  EXPECT_EQ(sim.station.sendCalls, 0);
  EXPECT_EQ(sim.station.commandModeCalls, 0);
  EXPECT_EQ(sim.station.queryCalls, 0);
  EXPECT_EQ(sim.station.byeCalls, 0);
  EXPECT_TRUE(sim.station.Commands().empty());
  EXPECT_EQ(sim.keyboard.Waiting(), 1u);
}

TEST_F(ServerTest, WithoutConfigurationAddressesUnitFFFFAndIdlesUntilAltX) {
  sim.station.Connect("G4ABC", 0);
  sim.keyboard.PressAltX(2000);

  EXPECT_EQ(Run(), 0);

  // Port 0 means unit FFFFh: the station on unit 0 is never served.
  EXPECT_EQ(sim.station.setUpUnit, 0xFFFF);
  EXPECT_TRUE(sim.station.Commands().empty());
  EXPECT_EQ(sim.station.Sent(), "");
  // Both clears show that a missing korvane.cfg is no error: the run goes through the loop to its
  // regular end with code 0.
  EXPECT_EQ(sim.screen.clears, 2);
}

TEST_F(ServerTest, ProgramDirectoryTooLongIsShownAndEndsWithOne) {
  // The d's alone fill the limit, and the slash before them takes the directory over it.
  const std::string path = "/" + std::string(kProgramDirectoryMax, 'd') + "/korvane";
  EXPECT_EQ(RunServer(sim.Get(), path.c_str()), 1);
  EXPECT_EQ(sim.screen.Written(), "Program directory path too long");
  EXPECT_EQ(sim.station.presenceCalls, 0);
  EXPECT_EQ(sim.station.commandModeCalls, 0);
}

TEST_F(ServerTest, OtherKeysInTheIdleLoopAreDropped) {
  sim.dir.Write("korvane.cfg", kStandardCfg);
  sim.keyboard.Type("q\r", 100);
  sim.keyboard.PressEsc(200);
  sim.keyboard.PressAltX(300);

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(sim.keyboard.Waiting(), 0u);
  EXPECT_EQ(sim.station.Commands(), Join({kRegister, kDeregister}));
}

// A whole session, byte for byte: what the server sends the station.
TEST_F(ServerTest, ServesAWholeSessionByteForByte) {
  struct Row {
    const char* name;
    bool infoPresent;
    std::string infoReply;
  };
  const Row rows[] = {
      {"information text present", true, "\r\r" "Korvane test system\r" "Be nice\r"},
      {"information text missing", false, "\r\rSorry - File Unavailable\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::SimPlatform fresh;
    fresh.dir.Write("korvane.cfg", kStandardCfg);
    fresh.dir.Write("korvane.hlp", "Commands:\r\n\r\nB  Bye\r\n");
    if (row.infoPresent) fresh.dir.Write("korvane.inf", "Korvane test system\r\nBe nice\r\n");
    NodeTimeline timeline(fresh.station, fresh.clock);
    fresh.station.Connect("G4ABC", 0);
    // A virtual second lies between the lines. They also cover upper and lower case, leading
    // blanks, an empty line, and an unknown command, which comes back in upper case.
    fresh.station.Deliver("h\r", 1000);
    fresh.station.Deliver("I\r", 2000);
    fresh.station.Deliver("V\r", 3000);
    fresh.station.Deliver("\r", 4000);
    fresh.station.Deliver("x y\r", 5000);
    fresh.station.Deliver("  bye\r", 6000);
    // Late enough for the idle loop: bye comes at 6000 and its two pauses take another second.
    // Pressed during the session, the key would be dropped.
    fresh.keyboard.PressAltX(10000);

    const Platform platform{timeline, fresh.files, fresh.keyboard, fresh.clock, fresh.screen,
                            fresh.clock};
    EXPECT_EQ(RunServer(platform, (fresh.dir.Path() + "korvane").c_str()), 0);

    const std::string prompt = "\rkorvane>\r";
    const std::string transcript =
        "\rWelcome G4ABC to Korvane Test\r" + prompt +
        /* h      */ "\r\r" "Commands:\r" "\r" "B  Bye\r" + prompt +
        /* I      */ row.infoReply + prompt +
        /* V      */ "\r\rKorvane YAPP File Server Ver 1.00\r" + prompt +
        /* (none) */ "\r\rUnrecognised command ''\r" + prompt +
        /* x y    */ "\r\rUnrecognised command 'X Y'\r" + prompt;
        /*   bye  : nothing more */
    EXPECT_EQ(fresh.station.Sent(), transcript);
    EXPECT_EQ(fresh.station.Commands(),
              Join({kRegister, {"TRANS\r", "D\r"}, kDeregister}));
    EXPECT_EQ(fresh.station.byeCalls, 1);
    EXPECT_EQ(fresh.station.byeUnit, 0);

    // The end on the virtual clock: 500 ms, command mode, 500 ms, D.
    const std::vector<NodeTimeline::Event> end = timeline.From("bye");
    ASSERT_GE(end.size(), 3u);
    EXPECT_GE(end[0].atMs, 6000u);
    EXPECT_EQ(end[1].what, "command mode");
    EXPECT_EQ(end[1].atMs - end[0].atMs, 500u);
    EXPECT_EQ(end[2].what, "D\r");
    EXPECT_GE(end[2].atMs - end[1].atMs, 500u);
    EXPECT_LT(end[2].atMs - end[1].atMs, 510u);
    EXPECT_EQ(fresh.clock.pauses, 2);
    EXPECT_EQ(fresh.clock.pausedMs, 1000u);

    // The screen mirrors the dialogue, with CR LF.
    const std::string& screen = fresh.screen.AllWritten();
    EXPECT_NE(screen.find("\r\nWelcome G4ABC to Korvane Test\r\n\r\nkorvane>\r\nh\r\n"),
              std::string::npos);
    EXPECT_NE(screen.find("  bye\r\n"), std::string::npos);
  }
}

TEST_F(ServerTest, AltXDuringASessionIsDroppedAndTheServerGoesOn) {
  sim.dir.Write("korvane.cfg", kStandardCfg);
  sim.station.Connect("G4ABC", 0);
  // Falls into the session that began at 0, so it has no effect; the key at 8000 meets the idle
  // loop and ends the run.
  sim.keyboard.PressAltX(1000);
  sim.station.Deliver("V\r", 2000);
  sim.station.Deliver("B\r", 3000);
  sim.keyboard.PressAltX(8000);

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(sim.station.Sent(),
            "\rWelcome G4ABC to Korvane Test\r" "\rkorvane>\r"
            "\r\rKorvane YAPP File Server Ver 1.00\r" "\rkorvane>\r");
  EXPECT_EQ(sim.station.Commands(), Join({kRegister, {"TRANS\r", "D\r"}, kDeregister}));
  EXPECT_GE(sim.clock.Now(), 8000u);
  EXPECT_EQ(sim.keyboard.Waiting(), 0u);
}

TEST_F(ServerTest, ServesStationsOneAfterTheOther) {
  sim.dir.Write("korvane.cfg", kStandardCfg);
  sim.station.Connect("G4ABC", 0);
  sim.station.Deliver("B\r", 1000);
  // The first session is over by about 2000, after B and two pauses of 500 ms, so this station
  // arrives at an idle server.
  sim.station.Connect("PA3XYZ", 5000);
  sim.station.Deliver("B\r", 6000);
  sim.keyboard.PressAltX(10000);

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(sim.station.Sent(),
            "\rWelcome G4ABC to Korvane Test\r" "\rkorvane>\r"
            "\rWelcome PA3XYZ to Korvane Test\r" "\rkorvane>\r");
  EXPECT_EQ(sim.station.byeCalls, 2);
}

// A node that goes on reporting the station for a while after it was told to
// disconnect it, once.
class LingeringNode : public NodeTimeline {
 public:
  LingeringNode(sim::SimStation& station, sim::SimClock& clock, uint64_t lingerMs)
      : NodeTimeline(station, clock), station_(station), clock_(clock), lingerMs_(lingerMs) {}

  void Send(uint16_t unit, uint8_t byte) override {
    // Both states are taken before the byte is passed on, since the base class may add an event
    // and the station may drop its connection while handling it.
    const size_t before = events.size();
    const bool wasConnected = station_.Connected();
    NodeTimeline::Send(unit, byte);
    // A changed event count means this byte completed an event; only D CR sent to a connected
    // station opens the window, and only the first time.
    if (events.size() != before && events.back().what == "D\r" && wasConnected && !lingered_) {
      lingered_ = true;
      lingerUntil_ = clock_.Now() + lingerMs_;
    }
  }
  ConnectionInfo QueryConnection(uint16_t unit) override {
    const ConnectionInfo info = NodeTimeline::QueryConnection(unit);
    // si 0 stands for no station. Inside the window the answer is G4ABC instead; with lingerUntil_
    // still 0 the comparison is false and the real answer passes through.
    if (info.si == 0 && clock_.Now() < lingerUntil_) return sim::SimStation::AddressOf("G4ABC");
    return info;
  }

 private:
  sim::SimStation& station_;
  sim::SimClock& clock_;
  uint64_t lingerMs_;
  bool lingered_ = false;
  uint64_t lingerUntil_ = 0;
};

TEST_F(ServerTest, StationStillReportedAfterItsSessionGetsANewWelcome) {
  sim.dir.Write("korvane.cfg", kStandardCfg);
  LingeringNode node(sim.station, sim.clock, 300);
  sim.station.Connect("G4ABC", 0);
  sim.station.Deliver("B\r", 1000);
  sim.keyboard.PressAltX(10000);

  EXPECT_EQ(Run(With(node)), 0);

  // The second session ends when the node stops reporting the station.
  const std::string welcome = "\rWelcome G4ABC to Korvane Test\r" "\rkorvane>\r";
  EXPECT_EQ(sim.station.Sent(), welcome + welcome);
  EXPECT_EQ(sim.station.Commands(),
            Join({kRegister, {"TRANS\r", "D\r", "TRANS\r", "D\r"}, kDeregister}));
  // The second session ends by the station's disappearance and not by a B, so there is one bye but
  // two pairs of TRANS and D.
  EXPECT_EQ(sim.station.byeCalls, 1);
}

TEST_F(ServerTest, UploadsLeftBehindGoAtStartAndKeptOnesOnceTheirHoursHavePassed) {
  const std::string area = sim.dir.Path() + "area/";
  sim.dir.Write("area/area.inf", "");
  sim.dir.Write("korvane.cfg", Cfg({"1", "10", "Korvane Test", "U," + area + ",Uploads,N,Y", "*", "korvane>"}));
  sim.station.SetCommandAnswer("OK\r");
  // File ages follow the virtual clock, so advancing it by hours makes the hidden files old.
  sim.files.agingClock = &sim.clock;
  sim.clock.SkipIdle();
  bool taken = false;
  // The tag decides: UPLOAD marks data the start-up removes, while P.10.G4ABC marks kept data that
  // go only by age.
  sim.files.Close(sim.files.CreateHidden((area + "LEFT.BIN").c_str(), "UPLOAD", taken));
  sim.files.Close(sim.files.CreateHidden((area + "KEPT.BIN").c_str(), "P.10.G4ABC", taken));
  auto hidden = [&] {
    std::vector<std::string> names;
    HiddenEntry entry;
    for (bool more = sim.files.FindFirstHidden(area.c_str(), entry); more; more = sim.files.FindNextHidden(entry)) {
      names.emplace_back(entry.name);
    }
    return names;
  };
  constexpr uint64_t kHourMs = 3600 * 1000;

  // The multiplication comes first, so the half hour survives; 47 / 2 on its own is 23 in
  // integers. KEPT.BIN is then still under 24 hours.
  sim.clock.Advance(kHourMs * 47 / 2);  // 23.5 hours
  sim.keyboard.PressAltX(sim.clock.Now() + 10000);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(hidden(), Lines{"KEPT.BIN"}) << "an upload left behind goes, kept data stay their 24 hours";

  // The second start sees KEPT.BIN at little more than 23.5 hours and leaves it. The hourly sweep
  // comes an hour later, at about 24.5 hours, and the extra 10 seconds let it run before Alt-X.
  sim.keyboard.PressAltX(sim.clock.Now() + kHourMs + 10000);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(hidden(), Lines{}) << "the hourly look finds them past their time";
}

TEST_F(ServerTest, EveryActiveAreaIsHeldFromTheStart) {
  sim.dir.Write("korvane.cfg", Cfg({"1", "10", "Korvane Test", "A,/srv/files/,Files,Y,N", "B,/srv/none/,,Y,N",
                                    "U,/srv/up/,Uploads,N,Y", "*", "korvane>"}));
  sim.keyboard.PressAltX(1000);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(sim.files.held, (Lines{"/srv/files/", "/srv/up/"})) << "an area without a description is not active";
}

// A reload that names other directories holds those from then on.
TEST_F(ServerTest, AReloadHoldsTheAreasAnew) {
  sim.dir.Write("korvane.cfg", Cfg({"1", "10", "Korvane Test", "A,/srv/files/,Files,Y,N", "*", "korvane>"}));
  struct OtherAreas : ServerReload {
    bool asked = true;
    // exchange gives true the first time and false after that, so the loop reloads once and not on
    // each round.
    bool Requested() override { return std::exchange(asked, false); }
    // config arrives as a copy of the running configuration: area A keeps its description and
    // stays active with only a new path, but U needs a description as well before it is held.
    bool Reload(ServerConfig& config) override {
      std::snprintf(config.areas.ForLetter('A').path, sizeof config.areas.ForLetter('A').path, "/srv/other/");
      std::snprintf(config.areas.ForLetter('U').path, sizeof config.areas.ForLetter('U').path, "/srv/up/");
      std::snprintf(config.areas.ForLetter('U').description, sizeof config.areas.ForLetter('U').description, "Up");
      return true;
    }
  } reload;
  ServerSetUp setUp;
  setUp.reload = &reload;
  sim.keyboard.PressAltX(1000);
  ASSERT_EQ(RunServer(sim.Get(), (sim.dir.Path() + "korvane").c_str(), setUp), 0);
  // /srv/files/ from korvane.cfg is gone from the list: the reload releases the old directories
  // before it holds the new ones.
  EXPECT_EQ(sim.files.held, (Lines{"/srv/other/", "/srv/up/"}));
}

// G4ABC-5 and G4ABC-6 are two stations of one operator: each has its own
// kept uploads and its own lines in the log, and both are welcomed as G4ABC.
TEST_F(ServerTest, TheSsidTellsStationsApartForTheLogAndTheKeptUploads) {
  const std::string area = sim.dir.Path() + "area/";
  sim.dir.Write("area/area.inf", "");
  sim.dir.Write("korvane.cfg", Cfg({"1", "10", "Korvane Test", "U," + area + ",Uploads,N,Y", "*", "korvane>"}));
  sim.station.SetCommandAnswer("OK\r");
  YappTestPeer peer(sim.station, sim.clock);
  // Must match the prompt line of the configuration above, with the CR the server sends before and
  // after it.
  peer.prompt = "\rkorvane>\r";
  peer.dateField = "586F6DAF";
  sim::RecordingTransferLog log;
  const Platform platform{peer, sim.files, sim.keyboard, sim.clock, sim.screen, sim.clock, &log};
  std::string bytes(1000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  // One session of the station that uploads bytes as NAME.BIN, then Alt-X.
  auto upload = [&](const char* station, bool breaks) {
    peer.NewStation();
    // npos means the peer does not fall silent; a broken upload stops after 512 of the 1000 bytes
    // and then drops the connection.
    peer.silentAfter = breaks ? 512 : std::string::npos;
    peer.dropsWhenSilent = breaks;
    peer.resumedAt = std::string::npos;
    sim.station.Connect(station, sim.clock.Now());
    peer.TypeUpload("U U NAME.BIN", "NAME.BIN", bytes);
    if (!breaks) peer.Type("B");
    sim.keyboard.PressAltX(sim.clock.Now() + 30 * 60 * 1000);
    return RunServer(platform, (sim.dir.Path() + "korvane").c_str(), YappSettings{true, 24});
  };
  auto hidden = [&] {
    Lines tags;
    HiddenEntry entry;
    for (bool more = sim.files.FindFirstHidden(area.c_str(), entry); more; more = sim.files.FindNextHidden(entry)) {
      tags.emplace_back(entry.tag);
    }
    return tags;
  };

  ASSERT_EQ(upload("G4ABC-5", true), 0);
  // The tag carries the full size and the callsign with its SSID, which is what keeps G4ABC-6 from
  // being offered these data.
  EXPECT_EQ(hidden(), Lines{"P.1000.G4ABC-5"});
  EXPECT_NE(sim.station.Sent().find("\rWelcome G4ABC to Korvane Test\r"), std::string::npos) << sim.station.Sent();

  ASSERT_EQ(upload("G4ABC-6", false), 0);
  EXPECT_EQ(peer.resumedAt, std::string::npos) << "G4ABC-6 is not offered G4ABC-5's data";
  EXPECT_EQ(sim.dir.ReadFile("area/NAME.BIN"), bytes);
  EXPECT_EQ(hidden(), Lines{"P.1000.G4ABC-5"});
  // Frees the name, so that the third upload can store NAME.BIN again.
  ASSERT_TRUE(sim.files.Remove((area + "NAME.BIN").c_str()));

  ASSERT_EQ(upload("G4ABC-5", false), 0);
  EXPECT_EQ(peer.resumedAt, 512u);
  // The 512 kept bytes and the 488 sent after the resumption must join into the same 1000.
  EXPECT_EQ(sim.dir.ReadFile("area/NAME.BIN"), bytes);
  EXPECT_EQ(hidden(), Lines{});

  // Only connection entries are picked, in the order logged, and each has its SSID although the
  // welcome drops it.
  Lines connected;
  for (const sim::RecordingTransferLog::Entry& entry : log.entries()) {
    if (entry.kind == sim::RecordingTransferLog::Kind::kConnected) connected.push_back(entry.callsign);
  }
  EXPECT_EQ(connected, (Lines{"G4ABC-5", "G4ABC-6", "G4ABC-5"}));
}

}  // namespace
}  // namespace korvane
