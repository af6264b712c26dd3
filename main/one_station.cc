// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/one_station.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "main/server.h"
#include "main/station_admission.h"
#include "node/node_substitute.h"
#include "platform/platform.h"
#include "platform/posix/console_keyboard.h"
#include "platform/posix/idle_waiter.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_transfer_log.h"
#include "platform/posix/station_status_screen.h"
#include "platform/posix/stop_request.h"
#include "status/status_feed.h"

namespace korvane {

namespace {
/// At the end, the last bytes to the station get this long to leave.
constexpr int kFinishMs = 3000;
}  // namespace

// Builds a whole server around one connection, runs it to its end and returns its exit code. The
// link, relayed or on standard input and output, is made by the node substitute on request; when
// the station leaves, its callback sets stationLeft, which the keyboard reads through a probe. The
// waiter polls node, keyboard and screen. The lambdas refer to run and to locals here, so run must
// outlive the call.
int ServeOneStation(const OneStationRun& run) {
  StopRequest stop;
  stop.CatchSignals(run.hangUpStops);
  if (!run.hangUpStops) ::signal(SIGHUP, SIG_IGN);
  // Only after CatchSignals: a stop signal already pending is delivered as soon as it is let
  // through, and without a handler it would end the process with no orderly finish.
  if (run.signalsHeld) StopRequest::LetHeldSignalsThrough();
  // Without a keyboard, /dev/null stands in: a read from it gives end of file at once.
  const int keyFd = run.keyFd >= 0 ? run.keyFd : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  IdleWaiter waiter;
  StationStatusScreen screen(run.screenOut, run.statusOut);
  ConsoleKeyboard keyboard(keyFd, &stop);
  PosixClock clock(waiter);
  PosixFiles files;
  for (const HeldDirectories::Held& area : run.areas) files.Held().Adopt(area.path, area.fd);
  PosixTransferLog log(run.logOut, [&run] { return run.relayed ? run.relay.origin : run.link.origin; });
  auto say = [&run](const std::string& text) {
    const std::string line = "korvane: " + run.programPath + "node.cfg: log: " + text + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  };
  // A log file that cannot be opened is reported and the session goes on without it.
  if (!run.logPath.empty()) {
    std::string why;
    if (!log.OpenFile(run.logPath, why)) say(why + "; transfers are not logged to a file");
    log.TellFileFaults(say);
  }
  // Once the session is over, the keyboard's Alt-X ends the server's idle
  // loop: the process serves no second station. The station's leaving is no
  // stop: what it sent before it left is still the session's (the last data
  // of an upload broken off), and the session ends as a lost link ends it.
  bool stationLeft = false;
  NodeSubstitute node(
      [&](std::string&) -> std::unique_ptr<StationLink> {
        if (run.relayed) return std::make_unique<RelayLink>(run.relay, [&stationLeft] { stationLeft = true; });
        return std::make_unique<StdioLink>(run.link, [&stationLeft] { stationLeft = true; });
      },
      &waiter, &stop);
  keyboard.SetSessionProbe([&] { return node.SessionActive(); });
  keyboard.SetStopTakenProbe([&] { return node.StopTaken(); });
  keyboard.SetStationLeftProbe([&] { return stationLeft; });
  waiter.AddSource(node);
  waiter.AddSource(keyboard);
  waiter.AddSource(screen);

  // These watchers are set only when there is somewhere to report to; the transfer feed below is
  // always in place and tests eventOut itself.
  if (run.eventOut) {
    log.SetWatcher([&run](std::string_view line) { run.eventOut(EncodeLogLineReport(line)); });
    log.SetRefusalWatcher([&run](Refusal reason) { run.eventOut(EncodeRefusalReport(reason)); });
  }
  FeedingTransferLog fed(log, FeedingTransferLog::Feeds{nullptr,
                                                        [&run](const TransferEvent& event) {
                                                          if (!run.eventOut) return;
                                                          // A null reason is reported as an empty text.
                                                          run.eventOut(EncodeTransferEndReport(TransferEndReport{
                                                              event.command, event.outcome, event.bytesMoved,
                                                              event.reason != nullptr ? event.reason : ""}));
                                                        },
                                                        nullptr});
  const Platform platform{node, files, keyboard, clock, screen, clock, &fed};
  const RulesPolicy policy(run.rules, run.quotaStatePath, [](const std::string& line) {
    const std::string text = "korvane: " + line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
  });
  ServerSetUp setUp;
  setUp.yapp = run.yapp;
  setUp.policy = &policy;
  setUp.given = run.given;
  const int code = RunServer(platform, run.programPath.c_str(), setUp);
  // RunServer has returned, but bytes for the station may still be queued: they get up to 3000 ms
  // before the exit code goes back.
  node.Finish(kFinishMs);
  screen.Finish();
  // Closes only what was opened here. A descriptor from the caller stays open, and if /dev/null
  // could not be opened both values are -1 and nothing is closed.
  if (keyFd != run.keyFd) ::close(keyFd);
  return code;
}

}  // namespace korvane
