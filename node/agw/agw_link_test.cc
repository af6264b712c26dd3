// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/support/agw_link_test_fixture.h"
#include "node/tcp/tcp_link.h"

namespace korvane {
namespace {

using AgwLinkTest = testing::AgwLinkFixture;
using testing::Summary;

// Registration.

TEST_F(AgwLinkTest, RegistrationFollowsTheApplMaskAndConok) {
  struct Row {
    uint8_t mask;
    bool conok;
    const char* frames;  // what the TNC receives for this step
  };
  // Each row starts from the state the row before it left, so frames lists just the difference:
  // from mask 0x01 to 0x03 only KORVAN-1 is new, and KORVAN is not registered a second time. The
  // order of the rows therefore matters.
  const Row rows[] = {
      {0x01, false, ""},
      {0x01, true, "X 0 KORVAN>\n"},
      {0x03, true, "X 0 KORVAN-1>\n"},
      {0x02, true, "x 0 KORVAN>\n"},
      {0x02, false, "x 0 KORVAN-1>\n"},
      {0x03, true, "X 0 KORVAN>\nX 0 KORVAN-1>\n"},
      {0x00, true, "x 0 KORVAN>\nx 0 KORVAN-1>\n"},
  };
  StartLink();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mask) + (row.conok ? " CONOK ON" : " CONOK OFF"));
    // Forgets the frames of the earlier steps, or each row would be compared with everything since
    // the start.
    tnc.ClearReceived();
    SetAccepting(row.mask, row.conok);
    Settle();
    EXPECT_EQ(Summary(tnc.Received()), row.frames);
  }
}

TEST_F(AgwLinkTest, RegistersOnTheConfiguredRadioPortAndEachCallOnce) {
  settings.radioPort = 3;
  settings.appl[2] = StationCall{"KORVAN", 0};  // appl3 names appl1's call again
  StartLink();
  // All eight bits are set, but appl1 and appl3 share one call and the remaining ones have none,
  // so two registrations are expected, not three.
  SetAccepting(0xFF, true);
  Settle();
  EXPECT_EQ(Summary(tnc.Received()), "X 3 KORVAN>\nX 3 KORVAN-1>\n");
}

// Bit 7 selects the eighth application, which has no callsign in these settings; an 'X' with an
// empty call must not go out.
TEST_F(AgwLinkTest, MaskBitsWithoutACallsignRegisterNothing) {
  StartLink();
  SetAccepting(0x80, true);
  Settle();
  EXPECT_TRUE(tnc.Received().empty());
}

TEST_F(AgwLinkTest, RefusedRegistrationIsReported) {
  tnc.SetRegisterAnswer(false);
  StartLink();
  SetAccepting(0x02, true);
  // The refusal is the TNC's answer to the 'X', so it comes some rounds later and has to be waited
  // for.
  ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports[0], "agw: the TNC did not register KORVAN-1 on radio port 0");
}

// The station.

TEST_F(AgwLinkTest, IncomingConnectToARegisteredCallBecomesTheStation) {
  StartLink();
  Accepting();
  EXPECT_FALSE(link->StationConnected());
  // The call is given in lower case here and expected in upper case below, so matching must not
  // depend on how a callsign is written.
  ConnectStation("g4abc-7");
  EXPECT_EQ(link->Station(), (StationCall{"G4ABC", 7}));
  StationCall again;
  EXPECT_FALSE(link->TakeArrival(again));  // once per station
}

TEST_F(AgwLinkTest, ConnectNoticesThatAreNotAnIncomingConnectToUsAreIgnored) {
  struct Row {
    const char* name;
    AgwFrame frame;
  };
  // Each row spoils one condition of a valid notice: "With" in place of "To", radio port 1 in
  // place of 0, a call not configured here, and a blank inside the remote call.
  const Row rows[] = {
      {"outgoing", {0, 'C', 0, "G4ABC", "KORVAN", "*** CONNECTED With Station G4ABC\r"}},
      {"other radio port", {1, 'C', 0, "G4ABC", "KORVAN", "*** CONNECTED To Station G4ABC\r"}},
      {"call of nobody here", {0, 'C', 0, "G4ABC", "OTHER", "*** CONNECTED To Station G4ABC\r"}},
      {"broken remote", {0, 'C', 0, "G4 ABC", "KORVAN", "*** CONNECTED To Station G4 ABC\r"}},
  };
  StartLink();
  Accepting();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tnc.Inject(row.frame);
    Settle();
    EXPECT_FALSE(link->StationConnected());
  }
  // Ignored means unanswered too: a 'd' to any of these would show up beside the one registration.
  EXPECT_EQ(Summary(tnc.Received()), "X 0 KORVAN>\n");
}

TEST_F(AgwLinkTest, ConnectTextWithTwoBlanksOrNoCrStillCounts) {
  StartLink();
  Accepting();
  tnc.Inject({0, 'C', 0, "G4ABC", "KORVAN", "*** CONNECTED To  G4ABC"});
  EXPECT_TRUE(PumpUntil([&] { return link->StationConnected(); }));
}

// Three cases differ here: a registered call is served, a configured but unregistered one gets a
// bare 'd' without any text, and a call configured nowhere, as OTHER above, gets no answer.
TEST_F(AgwLinkTest, ConnectToACallNotRegisteredNowIsDisconnectedAtOnce) {
  StartLink();
  Accepting();
  tnc.Connect("G4ABC", "KORVAN-1");  // configured as appl2, but APPL is $01
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  EXPECT_FALSE(link->StationConnected());
  EXPECT_EQ(Summary(tnc.Received('d')), "d 0 KORVAN-1>G4ABC\n");
}

TEST_F(AgwLinkTest, StationDataFeedsTheReceiveBufferAndOtherDataIsIgnored) {
  StartLink();
  Accepting();
  ConnectStation();
  std::string all;
  // Every byte value once, zero and CR included: station data is binary and must not be cut at a
  // zero byte or have its line ends changed.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  tnc.Data("G4ABC-7", "KORVAN", all);
  // This frame and the two after it each differ from the station in one part of the match: the
  // remote's SSID, our call, the radio port.
  tnc.Data("G4ABC", "KORVAN", "not the station's SSID");
  tnc.Data("G4ABC-7", "KORVAN-1", "not to our call");
  tnc.Inject({2, 'D', kAgwPidText, "G4ABC-7", "KORVAN", "not our radio port"});
  // Sent last as a marker: frames are handled in order, so once these three bytes are read the
  // strays before them have been dealt with. The wait is for 256 + 3 = 259 bytes.
  tnc.Data("G4ABC-7", "KORVAN", "end");
  std::string got;
  ASSERT_TRUE(PumpUntil([&] {
    got += Take();
    return got.size() >= all.size() + 3;
  }));
  Settle();
  EXPECT_EQ(got + Take(), all + "end");
}

TEST_F(AgwLinkTest, UpToTheReceiveLimitUnreadNothingIsLost) {
  StartLink();
  Accepting();
  ConnectStation();
  std::string all;
  // The pattern repeats after 251 bytes, so a lost or doubled chunk shifts what follows unless its
  // length is a multiple of 251. A constant fill would show a wrong total but not a wrong order.
  for (size_t i = 0; all.size() < kAgwReceiveLimit; ++i) all.push_back(static_cast<char>(i * 7 % 251));
  for (size_t at = 0; at < all.size(); at += kAgwMaxDataLen) {
    tnc.Data("G4ABC-7", "KORVAN", all.substr(at, kAgwMaxDataLen));
  }
  // Frames are handled in order: the answer to a second station shows that
  // every byte before it has been taken in.
  tnc.Connect("G4XYZ", "KORVAN");
  ASSERT_TRUE(PumpUntilReceived('D', 1));
  EXPECT_TRUE(link->StationConnected());
  // Exactly kAgwReceiveLimit bytes, 1048576, are still taken; the station is lost only by going
  // beyond that.
  EXPECT_EQ(Take(), all);
  EXPECT_TRUE(tnc.Received('d').empty());
}

TEST_F(AgwLinkTest, AStationSendingBeyondTheReceiveLimitUnreadIsLostAndDisconnected) {
  StartLink();
  Accepting();
  ConnectStation();
  const std::string frame(kAgwMaxDataLen, 'f');
  // With <= the loop runs until more than the limit has been sent; with < it could stop exactly on
  // the limit, which is still allowed.
  for (size_t sent = 0; sent <= kAgwReceiveLimit; sent += frame.size()) tnc.Data("G4ABC-7", "KORVAN", frame);
  ASSERT_TRUE(PumpUntil([&] { return !link->StationConnected(); }));
  // The unread bytes are let go with the station, so the next one cannot be given them as its own.
  EXPECT_EQ(Take(), "");
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  EXPECT_EQ(tnc.Received('d')[0].callTo, "G4ABC-7");
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("G4ABC-7"), std::string::npos);
  // The station may go on sending until its 'd' takes effect; with no connection to match, these
  // bytes must not land in the buffer.
  tnc.Data("G4ABC-7", "KORVAN", "late");
  Settle();
  EXPECT_EQ(Take(), "");
}

TEST_F(AgwLinkTest, SentBytesLeaveAsDataFramesFromOurCallToTheStation) {
  StartLink();
  Accepting();
  ConnectStation();
  // The length is given because the text starts with a zero byte; built from the literal alone the
  // string would be empty.
  Write(std::string("\0\r\n\xFF", 4));
  ASSERT_TRUE(PumpUntilReceived('D', 1));
  const AgwFrame frame = tnc.Received('D')[0];
  EXPECT_EQ(frame, (AgwFrame{0, 'D', kAgwPidText, "KORVAN", "G4ABC-7", std::string("\0\r\n\xFF", 4)}));
}

TEST_F(AgwLinkTest, LongerTextIsCutIntoFramesOfPaclen) {
  // 25 bytes at 10 a frame make 10, 10 and 5. The large maxframe keeps the window from holding any
  // of them back.
  settings.paclen = 10;
  settings.maxframe = 10;
  StartLink();
  Accepting();
  ConnectStation();
  Write(std::string(25, 'x'));
  ASSERT_TRUE(PumpUntilReceived('D', 3));
  const auto frames = tnc.Received('D');
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].data.size(), 10u);
  EXPECT_EQ(frames[1].data.size(), 10u);
  EXPECT_EQ(frames[2].data.size(), 5u);
}

TEST_F(AgwLinkTest, WithoutAStationSentBytesAreDropped) {
  StartLink();
  Accepting();
  // With nobody there the link still says writable, so a sender does not wait for a window that
  // will not open; the bytes are dropped.
  EXPECT_FALSE(!link->Writable());
  Write("nobody");
  Settle();
  EXPECT_TRUE(tnc.Received('D').empty());
}

// Flow control.

TEST_F(AgwLinkTest, FullWindowStopsTheFramesAndAsksTheTnc) {
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  // Its window of maxframe and as many ahead of it.
  const int held = settings.FramesHeld();
  // Pins the number the rest relies on: maxframe 4, twice, is 8. With another default the air time
  // of four frames used below would no longer be one window.
  ASSERT_EQ(held, 8);
  const uint64_t sentAt = nowMs;
  for (int i = 0; i < held; ++i) {
    EXPECT_FALSE(!link->Writable());
    Write("frame");
  }
  EXPECT_TRUE(!link->Writable());
  // The ninth frame is accepted although the window is full; it waits in the queue, and the TNC
  // still holds 8.
  Write("queued");
  Settle();
  EXPECT_EQ(tnc.Received('D').size(), static_cast<size_t>(held));
  EXPECT_EQ(tnc.MostUnacknowledged("G4ABC-7"), static_cast<uint32_t>(held));
  // Not before the first window of four can have been sent.
  nowMs = sentAt + 4 * AgwAirMs(5, 1200) - 1;
  // The clock stands one millisecond before the first four frames can be through. Asking earlier
  // would only tell that nothing has been acknowledged yet.
  Settle();
  EXPECT_TRUE(tnc.Received('Y').empty());
  nowMs += 1;
  ASSERT_TRUE(PumpUntilReceived('Y', 1));
  EXPECT_EQ(Summary(tnc.Received('Y')), "Y 0 KORVAN>G4ABC-7\n");
  // The TNC's answer is still eight, so the window stays shut and the queued frame stays where it
  // is.
  Settle();
  EXPECT_TRUE(!link->Writable());
  EXPECT_EQ(tnc.Received('D').size(), static_cast<size_t>(held));
}

TEST_F(AgwLinkTest, WhileTimeStandsStillTheTncIsAskedOnce) {
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  for (int i = 0; i < settings.FramesHeld(); ++i) Write("frame");
  UntilDue();
  ASSERT_TRUE(PumpUntilReceived('Y', 1));
  // Service runs repeatedly with the clock unmoved. If an answer of "still full" led straight to
  // the next question, the link would flood the TNC with 'Y' frames.
  for (int i = 0; i < 5; ++i) Settle();
  EXPECT_EQ(tnc.Received('Y').size(), 1u);
  // The answer came and said eight; the next request waits for the interval.
  const uint64_t due = link->NextDueMs();
  EXPECT_GE(due, nowMs + kAgwPollIntervalMs);
}

TEST_F(AgwLinkTest, WindowOpensWhenTheTncReportsFewerOutstanding) {
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  const int held = settings.FramesHeld();
  // The <= writes nine frames, frame0 to frame8: eight fill the window and frame8 waits.
  for (int i = 0; i <= held; ++i) Write("frame" + std::to_string(i));
  UntilDue();
  ASSERT_TRUE(PumpUntilReceived('Y', 1));
  Settle();
  tnc.Acknowledge();
  tnc.SetOutstanding(2);
  // The last answer is still fresh, so the lower count is not learned until a poll interval has
  // passed and the link asks again.
  nowMs += kAgwPollIntervalMs;
  ASSERT_TRUE(PumpUntilReceived('D', static_cast<size_t>(held) + 1));
  EXPECT_EQ(tnc.Received('D')[static_cast<size_t>(held)].data, "frame" + std::to_string(held));
  EXPECT_FALSE(!link->Writable());  // 2 reported and the one that waited: 3 of 8
}

TEST_F(AgwLinkTest, TncThatNeverAnswersIsPacedByTime) {
  tnc.AnswerOutstanding(false);
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  const size_t held = static_cast<size_t>(settings.FramesHeld());
  // One frame more than the window takes, so there is something left to show when pacing lets the
  // next one go.
  for (size_t i = 0; i <= held; ++i) Write("frame");
  UntilDue();
  ASSERT_TRUE(PumpUntilReceived('Y', 1));
  // One millisecond short of the limit the link is still waiting for an answer: no report, and the
  // ninth frame is held.
  nowMs += kAgwAnswerLimitMs - 1;
  Settle();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(tnc.Received('D').size(), held);
  nowMs += 1;
  ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports[0], "agw: the TNC does not answer 'Y'; frames are paced by time");
  // 128 bytes and 20 of framing at 1200 bit/s: 986 ms a frame.
  nowMs += 985;
  // The frames carry five bytes, but the pace allows for a full one: 148 bytes * 8 / 1200 bit/s is
  // 986 ms. After 985 ms the ninth must still be held.
  Settle();
  EXPECT_EQ(tnc.Received('D').size(), held);
  nowMs += 1;
  ASSERT_TRUE(PumpUntilReceived('D', held + 1));
  EXPECT_EQ(tnc.Received('Y').size(), 1u);  // never asked again
}

// What came after the last 'Y', kind by kind.
std::string KindsSinceTheLastRequest(const std::vector<AgwFrame>& frames) {
  std::string kinds;
  // A 'Y' empties the string and any other kind is appended: D, Y, D, D gives "DD". Without any
  // 'Y' the kinds of all frames come back.
  for (const AgwFrame& frame : frames) kinds = frame.kind == 'Y' ? "" : kinds + frame.kind;
  return kinds;
}

TEST_F(AgwLinkTest, AfterFramesLongGoneTheCountIsAskedForFirstAndTheFirstWindowGoesWhole) {
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  // The welcome, ENQ and header: the station answered them long ago.
  for (const char* text : {"welcome", "\x05\x01", "header"}) {
    Write(text);
    // The frame must have reached the TNC first; acknowledging earlier would leave it outstanding
    // and spoil the count.
    ASSERT_TRUE(PumpUntil([&] { return tnc.Unacknowledged("G4ABC-7") > 0; }));
    tnc.Acknowledge();
    nowMs += 3000;
  }
  Settle();
  const size_t framesBefore = tnc.Received('D').size();
  EXPECT_EQ(framesBefore, 3u);
  // The ENQ and the header each went on a fresh count.
  EXPECT_EQ(tnc.Received('Y').size(), 2u);
  // The data: one write of sixteen frames, with time standing still.
  Write(std::string(16 * 128, 'd'));
  // Sixteen frames are queued and eight may go, which makes 3 + 8 = 11 in all; the other eight
  // stay in the link.
  ASSERT_TRUE(PumpUntil([&] { return tnc.Received('D').size() == framesBefore + 8; }));
  Settle();
  const std::vector<AgwFrame> all = tnc.Received();
  EXPECT_EQ(KindsSinceTheLastRequest(all), "DDDDDDDD") << "asked first, then the window and the next whole";
  // Ninth from the end is the place just before the last eight data frames. An old count must not
  // shorten the first burst, so the question comes before all of them.
  EXPECT_EQ(all[all.size() - 9].kind, 'Y');
  EXPECT_EQ(tnc.Received('Y').size(), 3u);
  EXPECT_EQ(tnc.MostUnacknowledged("G4ABC-7"), 8u);
}

TEST_F(AgwLinkTest, TheTncHoldsTwoWindowsAndGetsTheNextOnceOneIsAcknowledged) {
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  const uint64_t sentAt = nowMs;
  // 2048 bytes at 128 a frame are sixteen frames, two fills of the TNC's eight.
  Write(std::string(16 * 128, 'd'));
  ASSERT_TRUE(PumpUntilReceived('D', 8));
  Settle();
  EXPECT_EQ(tnc.Received('D').size(), 8u);
  EXPECT_TRUE(!link->Writable());
  // Asked when the first window can have been sent: four frames' air time.
  const uint64_t burst = 4 * AgwAirMs(128, 1200);
  EXPECT_EQ(link->NextDueMs(), sentAt + burst);
  AnswerRound();
  EXPECT_EQ(tnc.Received('D').size(), 8u) << "nothing acknowledged yet";
  // Nothing known of when it comes: asked again an interval later.
  EXPECT_EQ(link->NextDueMs(), sentAt + burst + kAgwPollIntervalMs);
  // Four of eight acknowledged leaves four outstanding and room for four more: 8 + 4 = 12 sent,
  // eight unacknowledged again, and four still queued.
  tnc.Acknowledge("G4ABC-7", 4);
  AnswerRound();
  ASSERT_TRUE(PumpUntilReceived('D', 12));
  Settle();
  EXPECT_EQ(tnc.Received('D').size(), 12u);
  EXPECT_EQ(tnc.Unacknowledged("G4ABC-7"), 8u) << "two windows deep again";
  // The next window began once the first was acknowledged: asked again
  // when it can have been sent.
  EXPECT_EQ(link->NextDueMs(), sentAt + burst + burst);
  // One question when the first window could have been sent, one an interval later; sending the
  // second batch needed no further one.
  EXPECT_EQ(tnc.Received('Y').size(), 2u);
}

// The end of a station.

TEST_F(AgwLinkTest, DisconnectWaitsUntilEveryFrameIsAcknowledged) {
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  Write("last words");
  link->Disconnect();
  // The station is gone for the server at once, while its connection lives on in the link until
  // the last frame is acknowledged.
  EXPECT_FALSE(link->StationConnected());
  // Two questions are answered with a frame still outstanding; a 'd' now could cut off the last
  // words.
  AnswerRound();
  AnswerRound();
  EXPECT_TRUE(tnc.Received('d').empty());
  tnc.Acknowledge();
  nowMs += kAgwPollIntervalMs;
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  const std::vector<AgwFrame> all = tnc.Received();
  EXPECT_EQ(all.back(), (AgwFrame{0, 'd', 0, "KORVAN", "G4ABC-7", ""}));
  // The 'd' must follow a fresh count: the frame just before it is the question whose answer said
  // nothing was left.
  EXPECT_EQ(all[all.size() - 2].kind, 'Y');
}

TEST_F(AgwLinkTest, DisconnectGivesUpWaitingAfterSixtySeconds) {
  // The TNC reports one frame outstanding however often it is asked, so only the time limit can
  // end the wait.
  tnc.SetOutstanding(1);
  StartLink();
  Accepting();
  ConnectStation();
  Write("stuck");
  link->Disconnect();
  const uint64_t start = nowMs;
  while (nowMs + 5000 < start + kAgwDrainLimitMs) AnswerRound(5000);
  EXPECT_TRUE(tnc.Received('d').empty());
  // Exactly at the limit the 'd' goes out although the frame was not acknowledged, or a dead radio
  // link would hold the connection for good.
  nowMs = start + kAgwDrainLimitMs;
  EXPECT_TRUE(PumpUntilReceived('d', 1));
}

TEST_F(AgwLinkTest, DisconnectWithNothingOutstandingGoesAtOnce) {
  StartLink();
  Accepting();
  ConnectStation();
  link->Disconnect();
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  // With no frame sent there is nothing to count, so the link does not ask before it disconnects.
  EXPECT_TRUE(tnc.Received('Y').empty());
}

TEST_F(AgwLinkTest, DisconnectFromTheTncIsALostStation) {
  StartLink();
  Accepting();
  ConnectStation();
  tnc.Disconnect("G4ABC-7", "KORVAN");
  ASSERT_TRUE(PumpUntil([&] { return !link->StationConnected(); }));
  link->Disconnect();  // the session's end finds nobody to disconnect
  Settle();
  EXPECT_TRUE(tnc.Received('d').empty());
}

// A disconnect notice counts even with a foreign port, here 5, while connect and data frames must
// carry the configured one. Both callsigns must still match, SSID included.
TEST_F(AgwLinkTest, DisconnectNoticeIsMatchedOnTheCallsignsWhateverItsPort) {
  StartLink();
  Accepting();
  ConnectStation();
  tnc.Disconnect("G4ABC", "KORVAN");  // another SSID: not the station
  Settle();
  EXPECT_TRUE(link->StationConnected());
  tnc.Disconnect("G4ABC-7", "KORVAN", 5);
  EXPECT_TRUE(PumpUntil([&] { return !link->StationConnected(); }));
}

TEST_F(AgwLinkTest, NextStationAfterTheFirstHasGoneIsServed) {
  StartLink();
  Accepting();
  ConnectStation();
  link->Disconnect();
  // The TNC has not confirmed the first station's 'd' yet; a connection that is merely closing
  // must not keep the next station out.
  ConnectStation("G8XYZ");
  EXPECT_EQ(link->Station(), (StationCall{"G8XYZ", 0}));
}

TEST_F(AgwLinkTest, SecondStationIsToldTheServerIsBusyThenDisconnected) {
  // Keeps the busy text unacknowledged, so the test can see that the 'd' waits for it just as it
  // does for a served station's frames.
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  tnc.Connect("G8XYZ", "KORVAN");
  ASSERT_TRUE(PumpUntilReceived('D', 1));
  EXPECT_EQ(tnc.Received('D')[0], (AgwFrame{0, 'D', kAgwPidText, "KORVAN", "G8XYZ", TcpLink::kBusyText}));
  UntilDue();  // once the text can have been sent
  ASSERT_TRUE(PumpUntilReceived('Y', 1));
  Settle();
  EXPECT_TRUE(tnc.Received('d').empty());  // its text has not gone yet
  tnc.Acknowledge();
  nowMs += kAgwPollIntervalMs;
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  EXPECT_EQ(Summary(tnc.Received('d')), "d 0 KORVAN>G8XYZ\n");
  EXPECT_EQ(link->Station(), (StationCall{"G4ABC", 7}));
  // A refused station may still send; its bytes must not reach the one being served.
  tnc.Data("G8XYZ", "KORVAN", "ignored");
  tnc.Data("G4ABC-7", "KORVAN", "served");
  ASSERT_TRUE(PumpUntil([&] { return Take() == "served"; }));
}

TEST_F(AgwLinkTest, StationArrivingWhileThePortStillHoldsALostOneIsToldItIsBusy) {
  StartLink();
  Accepting();
  ConnectStation();
  tnc.Disconnect("G4ABC-7", "KORVAN");
  ASSERT_TRUE(PumpUntil([&] { return !link->StationConnected(); }));
  // The link itself has no station any more, so the refusal rests on the admission alone. Without
  // it the newcomer would be let into a session that has not ended.
  link->SetAdmission(Admission::kBusy);  // the session has not ended with D yet
  tnc.Connect("G8XYZ", "KORVAN");
  ASSERT_TRUE(PumpUntilReceived('D', 1));
  EXPECT_EQ(tnc.Received('D')[0].data, TcpLink::kBusyText);
  EXPECT_FALSE(link->StationConnected());
}

TEST_F(AgwLinkTest, TheBusyTextGoesInFramesOfAtMostPaclenBytes) {
  settings.paclen = 16;
  StartLink();
  Accepting();
  ConnectStation();
  tnc.Connect("G8XYZ", "KORVAN");
  const std::string busy = TcpLink::kBusyText;
  // Adding 15 before dividing rounds up: a text of 33 bytes would need 48 / 16 = 3 frames.
  ASSERT_TRUE(PumpUntilReceived('D', (busy.size() + 15) / 16));
  std::string told;
  for (const AgwFrame& frame : tnc.Received('D')) {
    EXPECT_LE(frame.data.size(), 16u);
    told += frame.data;
  }
  EXPECT_EQ(told, busy);
}

TEST_F(AgwLinkTest, StationArrivingWhileThePortIsClosedIsToldSoThenDisconnected) {
  StartLink();
  Accepting();
  link->SetAdmission(Admission::kClosed);  // the server is stopping
  tnc.Connect("G8XYZ", "KORVAN");
  ASSERT_TRUE(PumpUntilReceived('D', 1));
  UntilDue();
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  // Being closed sends no 'x': withdrawal follows the APPL mask and CONOK, not the admission. The
  // stranger gets the text, then the 'Y' that checks it has gone, then the 'd'.
  EXPECT_EQ(Summary(tnc.Received()), "X 0 KORVAN>\nD 0 KORVAN>G8XYZ\nY 0 KORVAN>G8XYZ\nd 0 KORVAN>G8XYZ\n");
  EXPECT_EQ(tnc.Received('D')[0].data, TcpLink::kClosedText);
  EXPECT_FALSE(link->StationConnected());
}

TEST_F(AgwLinkTest, WithdrawalWaitsForTheTncToFinishADisconnect) {
  StartLink();
  Accepting();
  ConnectStation();
  link->Disconnect();
  // The callsign is no longer wanted while the station's disconnect is under way, which is when
  // the order of 'd' and 'x' matters.
  SetAccepting(0x00, true);
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  Settle();
  EXPECT_TRUE(tnc.Received('x').empty());
  tnc.Disconnect("G4ABC-7", "KORVAN");  // the TNC reports the link down
  ASSERT_TRUE(PumpUntilReceived('x', 1));
  EXPECT_EQ(Summary(tnc.Received()), "X 0 KORVAN>\nd 0 KORVAN>G4ABC-7\nx 0 KORVAN>\n");
}

TEST_F(AgwLinkTest, WithdrawalWaitsNoLongerThanTheCloseLimit) {
  StartLink();
  Accepting();
  ConnectStation();
  link->Disconnect();
  SetAccepting(0x00, false);
  ASSERT_TRUE(PumpUntilReceived('d', 1));
  // The TNC does not confirm the 'd' in this test, so the passing of time alone must release the
  // withdrawal.
  nowMs += kAgwCloseLimitMs;
  EXPECT_TRUE(PumpUntilReceived('x', 1));
}

TEST_F(AgwLinkTest, FinishLetsTheLastFramesGoThenWithdrawsAndCloses) {
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  Write("goodbye");
  link->Disconnect();
  int waits = 0;
  // Finish blocks and waits through this function. The test clock moves only here, so without the
  // step forward none of the time limits inside Finish could run out.
  finishWait = [&](std::vector<pollfd>& fds, int timeoutMs) {
    // Each wait lets time go on as long as asked; the TNC acknowledges
    // after the third and reports the link down after the 'd'.
    poll(fds.data(), fds.size(), std::min(timeoutMs, 5));
    nowMs += static_cast<uint64_t>(timeoutMs);
    if (++waits == 3) tnc.Acknowledge();
    if (!tnc.Received('d').empty()) tnc.Disconnect("G4ABC-7", "KORVAN");
  };
  link->Finish(5000);
  ASSERT_TRUE(tnc.WaitForClient(false));
  // 12 + 19 + 5 = 36 characters cover the first two frames and the start of a 'Y'. How many
  // questions follow depends on the number of waits, so the middle is not compared.
  EXPECT_EQ(Summary(tnc.Received()).substr(0, 36), "X 0 KORVAN>\nD 0 KORVAN>G4ABC-7\nY 0 K");
  const std::vector<AgwFrame> all = tnc.Received();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].kind, 'd');
  EXPECT_EQ(all.back(), (AgwFrame{0, 'x', 0, "KORVAN", "", ""}));
}

TEST_F(AgwLinkTest, FinishLetsFramesDrainBeyondItsTimeoutUpToTheDrainLimit) {
  tnc.HoldData(true);
  StartLink();
  Accepting();
  ConnectStation();
  Write("goodbye");
  link->Disconnect();
  int waits = 0;
  finishWait = [&](std::vector<pollfd>& fds, int timeoutMs) {
    poll(fds.data(), fds.size(), std::min(timeoutMs, 5));
    // A fixed second for each wait, whatever was asked for, so twenty waits are twenty seconds.
    nowMs += 1000;
    if (++waits == 20) tnc.Acknowledge();  // twenty seconds on
  };
  // The timeout of 0 leaves no time for the TNC to confirm the 'd' or the withdrawal, but it does
  // not shorten the draining, which has its own limit.
  link->Finish(0);
  ASSERT_TRUE(tnc.WaitForClient(false));
  const std::vector<AgwFrame> all = tnc.Received();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].kind, 'd');
  EXPECT_EQ(all.back().kind, 'x');
  EXPECT_GE(waits, 20);
}

TEST_F(AgwLinkTest, FinishGivesUpOnFramesAfterTheDrainLimit) {
  // The count stays at three for good, so Finish can end only through the drain limit.
  tnc.SetOutstanding(3);  // never acknowledged
  StartLink();
  Accepting();
  ConnectStation();
  Write("lost");
  const uint64_t start = nowMs;
  finishWait = [&](std::vector<pollfd>& fds, int timeoutMs) {
    poll(fds.data(), fds.size(), std::min(timeoutMs, 5));
    nowMs += 1000;
  };
  link->Finish(0);
  EXPECT_GE(nowMs - start, kAgwDrainLimitMs);
  // The clock moves in whole seconds and a few more waits may follow the limit, hence the margin.
  EXPECT_LT(nowMs - start, kAgwDrainLimitMs + 5000);
  ASSERT_TRUE(tnc.WaitForClient(false));
  // Giving up on the frames still means an orderly end: the station gets its 'd' and the callsign
  // is withdrawn.
  EXPECT_EQ(Summary(tnc.Received('d')), "d 0 KORVAN>G4ABC-7\n");
  EXPECT_EQ(tnc.Received().back().kind, 'x');
}

// The TNC itself.

TEST_F(AgwLinkTest, UnreachableTncFailsTheStartWithItsReason) {
  tnc.Refuse(true);
  // A link of its own, since this Start has to fail; the reason comes back through the argument.
  AgwLink unreachable(settings, [this] { return nowMs; }, [](const std::string&) {});
  std::string reason;
  EXPECT_FALSE(unreachable.Start(reason));
  EXPECT_EQ(reason, "cannot reach the AGW TNC at 127.0.0.1:" + std::to_string(tnc.Port()) +
                        ": Connection refused");
}

TEST_F(AgwLinkTest, UnknownHostFailsTheStart) {
  // The top-level name "invalid" is reserved and does not resolve, so the test does not depend on
  // the network it runs in.
  settings.host = "no-such-host.invalid";
  AgwLink unreachable(settings, [this] { return nowMs; }, [](const std::string&) {});
  std::string reason;
  EXPECT_FALSE(unreachable.Start(reason));
  // rfind from position 0 tests for a prefix. The rest is the resolver's own wording, which
  // differs between systems.
  EXPECT_EQ(reason.rfind("cannot find the AGW TNC no-such-host.invalid:", 0), 0u) << reason;
}

TEST_F(AgwLinkTest, DroppedTncLosesTheStationThenReconnectsAndRegistersAgain) {
  StartLink();
  Accepting();
  ConnectStation();
  tnc.DropClient();
  ASSERT_TRUE(PumpUntil([&] { return !link->StationConnected(); }));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "agw: lost the TNC at 127.0.0.1:" + std::to_string(tnc.Port()) +
                            " (the TNC closed the connection); trying again in 1 s");
  EXPECT_FALSE(link->Online());
  EXPECT_EQ(link->WaitingFor(), "the TNC at 127.0.0.1:" + std::to_string(tnc.Port()));
  // While offline the next thing due is the reconnect; a caller that slept past this time would
  // delay it.
  EXPECT_EQ(link->NextDueMs(), nowMs + kAgwFirstBackoffMs);
  nowMs += kAgwFirstBackoffMs;
  // The first 'X' came from Accepting and the second follows the reconnect by itself: a
  // registration ends with its connection, so the link repeats it without a new SetApplications.
  ASSERT_TRUE(PumpUntilReceived('X', 2));
  EXPECT_EQ(tnc.Accepted(), 2);
  EXPECT_EQ(reports.back(), "agw: connected to the TNC at 127.0.0.1:" + std::to_string(tnc.Port()) + " again");
  EXPECT_EQ(link->WaitingFor(), "");
  ConnectStation("G8XYZ");
}

TEST_F(AgwLinkTest, ReconnectBacksOffUpToThirtySeconds) {
  StartLink();
  Accepting();
  // Refusing starts before the drop, or the first reconnect could succeed and reset the waits.
  tnc.Refuse(true);
  tnc.DropClient();
  ASSERT_TRUE(PumpUntil([&] { return !link->Online(); }));
  // Doubling gives 1, 2, 4, 8 and 16 s; the next would be 32 s, is cut to 30 s and stays there.
  const uint64_t waits[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (uint64_t wait : waits) {
    SCOPED_TRACE(wait);
    ASSERT_EQ(link->NextDueMs(), nowMs + wait);
    nowMs += wait;
    const uint64_t failedAt = nowMs;
    // A failed attempt shows as a due time later than the moment of the attempt; before that the
    // new wait is not set.
    ASSERT_TRUE(PumpUntil([&] { return link->NextDueMs() > failedAt; }));
  }
  tnc.Refuse(false);
  nowMs += 30000;
  EXPECT_TRUE(PumpUntilReceived('X', 2));
}

TEST_F(AgwLinkTest, StreamThatIsNoAgwBreaksTheConnection) {
  StartLink();
  Accepting();
  std::string header = EncodeAgwFrame({0, 'D', 0, "A", "B", ""});
  // The length is little-endian in bytes 28 to 31, so this sets its highest byte and makes it
  // 0x7F000000, over two thousand million.
  header[31] = '\x7F';  // DataLen far beyond any frame
  tnc.InjectBytes(header);
  // AGW frames have no start mark to search for, so after a wrong length the stream cannot be
  // picked up again and the connection has to go.
  ASSERT_TRUE(PumpUntil([&] { return !link->Online(); }));
  EXPECT_NE(reports.at(0).find("(a frame too large to be one)"), std::string::npos);
}

}  // namespace
}  // namespace korvane
