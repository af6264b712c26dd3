// SPDX-License-Identifier: GPL-2.0-or-later
// The korvane program on Linux: the console, the clock and the files of
// platform/posix and the node substitute of node/ around the server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "main/check_configuration.h"
#include "main/node_service_report.h"
#include "config/program_directory.h"
#include "main/one_station.h"
#include "main/program_options.h"
#include "config/read_configuration.h"
#include "main/configuration_reload.h"
#include "main/server.h"
#include "main/station_admission.h"
#include "main/station_dispatcher.h"
#include "main/status_service.h"
#include "node/node_config.h"
#include "node/node_substitute.h"
#include "node/open_link.h"
#include "node/tcp/tcp_link.h"
#include "platform/platform.h"
#include "platform/posix/console_keyboard.h"
#include "platform/posix/console_screen.h"
#include "platform/posix/idle_waiter.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_configuration_check.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_transfer_log.h"
#include "platform/posix/service_notifier.h"
#include "platform/posix/station_report.h"
#include "platform/posix/reload_request.h"
#include "platform/posix/stop_request.h"
#include "platform/posix/terminal_mode.h"
#include "platform/posix/write_signals.h"

namespace korvane {
namespace {

/// At the end, the last bytes to a station get this long to leave.
constexpr int kFinishMs = 3000;
/// The exit code of a command line the program cannot follow.
constexpr int kUsageExit = 2;

std::string ProgramPath(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return argv0 != nullptr ? argv0 : "korvane";
  return std::string(path, static_cast<size_t>(length));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the console is gone: nothing to show it on
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// --dir as an absolute path that ends in '/': the program enters it, so a
// relative one would be taken twice.
std::string AbsoluteDirectory(const std::string& directory) {
  std::string absolute = directory;
  if (absolute.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    absolute = std::string(cwd) + "/" + absolute;
  }
  if (absolute.back() != '/') absolute += '/';
  return absolute;
}

// The directory the program works in, or empty after saying why not.
std::string ChooseProgramDirectory(const ProgramOptions& options, const char* argv0) {
  if (options.directory.empty()) return DirectoryOf(ProgramPath(argv0));
  const std::string directory = AbsoluteDirectory(options.directory);
  struct stat status {};
  if (directory.empty() || ::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "korvane: --dir %s: not a directory\n", PrintableText(options.directory).c_str());
    return {};
  }
  return directory;
}

// ax25d and inetd give the connection as standard error too: a message
// written there would land in the station's dialogue or in a YAPP transfer.
void KeepMessagesOffTheStation() {
  struct stat error {}, in {}, out {};
  if (::fstat(STDERR_FILENO, &error) != 0 || !S_ISSOCK(error.st_mode)) return;
  const auto same = [&](const struct stat& other) {
    return error.st_dev == other.st_dev && error.st_ino == other.st_ino;
  };
  if ((::fstat(STDIN_FILENO, &in) == 0 && same(in)) || (::fstat(STDOUT_FILENO, &out) == 0 && same(out))) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
}

// With one station at a time the server reloads between stations.
class OneProcessReload : public ServerReload {
 public:
  OneProcessReload(ReloadRequest& request, std::string programDirectory, const NodeConfig& running, SayLine say)
      : request_(request), programDirectory_(std::move(programDirectory)), running_(running), say_(std::move(say)) {}

  /// Puts node.cfg's rules to work in the link and the sessions.
  std::function<void(const NodeConfig&)> applyRules;

  bool Requested() override { return request_.Take(); }
  bool Reload(ServerConfig& config) override {
    Configuration fresh;
    if (!ReadForReload(programDirectory_, fresh, say_)) return false;
    KeepLinkKeys(Configuration{running_, config}, fresh, say_);
    running_ = fresh.node;
    if (applyRules) applyRules(running_);
    config = fresh.server;
    say_("reload: node.cfg and korvane.cfg read again; the next station gets them");
    return true;
  }

 private:
  ReloadRequest& request_;
  std::string programDirectory_;
  NodeConfig running_;
  SayLine say_;
};

// A station the callsign rules keep out gets its line and nothing else.
bool Admitted(const OneStationRun& run, const NodeConfig& config) {
  PosixTransferLog log(run.logOut, nullptr);
  std::string why;
  if (!run.logPath.empty()) log.OpenFile(run.logPath, why);  // the session would say why
  StationAdmission admission(log);
  admission.SetRules(config.rules);
  if (admission.Admit(run.link.call, run.link.origin) == StationGate::Verdict::kServe) return true;
  WriteAll(STDOUT_FILENO, kDeniedText);
  return false;
}

// The one station of --stdio: standard input and output are its connection.
int RunStdio(const std::string& programDirectory, const std::string& callsign) {
  KeepMessagesOffTheStation();
  OneStationRun run;
  run.programPath = programDirectory;
  if (!ParseStationCall(callsign, run.link.call)) {
    // The callsign may come from the station itself (a wrapper that reads
    // its first line): shown only as printable ASCII, on one line.
    WriteAll(STDERR_FILENO, "korvane: '" + PrintableText(callsign) +
                                "' is not a callsign: 1 to 6 letters or digits, optional -SSID 0 to 15\n");
    return 1;
  }
  // Only the YAPP settings of node.cfg count here: the link is given.
  NodeConfig config;
  std::string error;
  if (!LoadNodeConfig(programDirectory + "node.cfg", config, error)) {
    WriteAll(STDERR_FILENO, "korvane: " + error + "\n");
    return 1;
  }
  run.yapp = YappSettings{config.yappExtended, config.keepPartialHours, config.finalPauseMs};
  run.logOut = [](std::string_view line) { WriteAll(STDERR_FILENO, std::string(line) + "\n"); };
  run.logPath = LogFilePath(config, programDirectory);
  run.rules = config.rules;
  run.quotaStatePath = QuotaStatePath(config, programDirectory);
  if (!Admitted(run, config)) return 0;
  return ServeOneStation(run);
}

// More than one station at once, each in a process of its own.
// Each station's process reads korvane.cfg for itself and says nothing; what
// is wrong with it is said once, by the process that hands out the stations.
void SayConfigurationFaults(const std::string& programDirectory) {
  PosixFiles files;
  PosixConfigurationCheck check(
      [](std::string_view line) { WriteAll(STDERR_FILENO, "korvane: " + std::string(line) + "\n"); });
  ServerConfig unused;
  ReadConfiguration(files, programDirectory.c_str(), unused, &check);
}

int RunStations(const std::string& programDirectory, const NodeConfig& config) {
  SayConfigurationFaults(programDirectory);
  TerminalMode::EnterKeyboardMode(STDIN_FILENO);
  const int code = RunStationDispatcher(programDirectory, config);
  TerminalMode::Restore();
  return code;
}

int Run(int argc, char** argv) {
  const ProgramOptions options = ParseProgramOptions(argc, argv);
  switch (options.action) {
    case ProgramOptions::Action::kHelp:
      std::fputs(("korvane: an unattended file server for packet radio\n" + UsageText()).c_str(), stdout);
      return 0;
    case ProgramOptions::Action::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case ProgramOptions::Action::kUsageError:
      std::fputs(("korvane: " + PrintableText(options.error) + "\n" + UsageText()).c_str(), stderr);
      return kUsageExit;
    case ProgramOptions::Action::kRun:
      break;
  }
  const std::string programDirectory = ChooseProgramDirectory(options, argv[0]);
  if (programDirectory.empty()) return kUsageExit;

  // A station or a reader of our output going away, or a file size limit,
  // must not end the program.
  IgnoreWriteSignals();
  // Area paths in korvane.cfg that are relative name places in the program
  // directory, wherever the program was started from.
  if (::chdir(programDirectory.c_str()) != 0) {
    std::fprintf(stderr, "korvane: cannot enter %s\n", PrintableText(programDirectory).c_str());
  }
  if (options.check) return CheckConfiguration(programDirectory);
  if (options.stdio) return RunStdio(programDirectory, options.stdioCallsign);
  // A node.cfg that cannot be read is reported by the node substitute, which
  // reads it again to build its link.
  NodeConfig nodeConfig;
  std::string nodeError;
  if (LoadNodeConfig(programDirectory + "node.cfg", nodeConfig, nodeError) && nodeConfig.stations > 1) {
    return RunStations(programDirectory, nodeConfig);
  }

  StopRequest stop;
  stop.CatchSignals(false);
  ReloadRequest reloadRequest;
  reloadRequest.CatchSignal();
  TerminalMode::EnterKeyboardMode(STDIN_FILENO);
  IdleWaiter waiter;
  // Off a terminal (a service, the journal) the console is the journal's
  // only with `journal = full`: by default the log's lines and the server's
  // own messages are all it gets.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  const ConsoleScreen::Mode screenMode = terminal              ? ConsoleScreen::Mode::kTerminal
                                         : nodeConfig.journalFull ? ConsoleScreen::Mode::kPlain
                                                                  : ConsoleScreen::Mode::kSilent;
  ConsoleScreen screen(screenMode, [](std::string_view text) { WriteAll(STDOUT_FILENO, text); });
  ConsoleKeyboard keyboard(STDIN_FILENO, &stop);
  PosixClock clock(waiter);
  PosixFiles files;
  // Off a terminal (a service, the journal) the log's lines tell of the
  // transfers, in place of the status window's rows.
  const bool journal = !terminal;
  screen.ShowWindowRows(!journal);
  NodeSubstitute* nodeSeen = nullptr;
  PosixTransferLog log(
      journal ? PosixTransferLog::LineOut([&](std::string_view line) {
        screen.Flush();
        WriteAll(STDOUT_FILENO, std::string(line) + "\n");
      })
              : PosixTransferLog::LineOut(),
      [&] {
        StationLink* link = nodeSeen != nullptr ? nodeSeen->Link() : nullptr;
        return link != nullptr ? link->StationOrigin() : std::string();
      });
  // A station's lines in the journal say whose they are.
  screen.SetLineTag([&log] { return log.Station(); });
  StationAdmission admission(log);
  auto say = [&](const std::string& text) {
    screen.Flush();  // so the text lands after what the screen shows, not under it
    WriteAll(STDERR_FILENO, "korvane: " + text + "\n");
  };
  NodeSubstitute node(
      [&](std::string& error) -> std::unique_ptr<StationLink> {
        NodeConfig config;
        if (!LoadNodeConfig(programDirectory + "node.cfg", config, error)) return nullptr;
        if (!config.logPath.empty()) {
          const std::string path = LogFilePath(config, programDirectory);
          std::string why;
          if (!log.OpenFile(path, why)) say(programDirectory + "node.cfg: log: " + why + "; transfers are not logged to a file");
          log.TellFileFaults([&](const std::string& text) { say(programDirectory + "node.cfg: log: " + text); });
        }
        admission.SetRules(config.rules);
        std::unique_ptr<StationLink> link = MakeStationLink(config, MonotonicMs, error);
        if (link != nullptr) link->SetGate(&admission);
        return link;
      },
      &waiter, &stop, [&](const std::string& reason) {
        say(reason);
        // What the screen says next names the node; the fault is here.
        say("the station link could not start; fix the line above and start again");
      });
  nodeSeen = &node;
  keyboard.SetSessionProbe([&] { return node.SessionActive(); });
  keyboard.SetStopTakenProbe([&] { return node.StopTaken(); });
  waiter.AddSource(node);
  waiter.AddSource(keyboard);
  waiter.AddSource(screen);
  waiter.AddSource(reloadRequest);
  ServiceNotifier notifier;
  NodeServiceReport report(node, notifier);
  waiter.AddSource(report);

  // The status page, when node.cfg asks for one, sees what the screen and
  // the log see.
  std::unique_ptr<StatusService> status;
  std::unique_ptr<SessionStatusFeed> feed;
  if (nodeConfig.HttpEnabled()) {
    status = std::make_unique<StatusService>(programDirectory, nodeConfig, 1, [&] {
      StationLink* link = node.Link();
      return link != nullptr && link->Up();
    });
    std::string why;
    if (!status->Start(why)) {
      say(programDirectory + "node.cfg: " + why);
      screen.Finish();
      TerminalMode::Restore();
      return 1;
    }
    feed = std::make_unique<SessionStatusFeed>(status->Board(), screen, log, [&] {
      StationLink* link = node.Link();
      return link != nullptr ? link->StationOrigin() : std::string();
    });
    log.SetWatcher([&](std::string_view line) { status->Board().LogLine(line); });
    log.SetRefusalWatcher([&](Refusal reason) { status->Board().Refused(reason); });
    waiter.AddSource(status->Http());
    waiter.AddSource(feed->Reader());
  }

  PosixConfigurationCheck check([&](std::string_view line) { say(std::string(line)); });
  const Platform platform{node,
                          files,
                          keyboard,
                          clock,
                          feed ? feed->ScreenToUse() : static_cast<Screen&>(screen),
                          clock,
                          feed ? &feed->LogToUse() : static_cast<TransferLog*>(&log),
                          &check};
  const YappSettings yapp{nodeConfig.yappExtended, nodeConfig.keepPartialHours, nodeConfig.finalPauseMs};
  // The core keeps a program path up to its last '/': the directory, which
  // ends in one, names itself.
  RulesPolicy policy(nodeConfig.rules, QuotaStatePath(nodeConfig, programDirectory),
                     [&](const std::string& line) { say(line); });
  OneProcessReload reload(reloadRequest, programDirectory, nodeConfig, [&](std::string_view line) {
    say(std::string(line));
  });
  reload.applyRules = [&](const NodeConfig& config) {
    admission.SetRules(config.rules);
    policy.SetRules(config.rules, QuotaStatePath(config, programDirectory));
    if (auto* tcp = dynamic_cast<TcpLink*>(node.Link())) tcp->SetAddressRules(config.addressRules);
  };
  // The core tells this on the screen alone, which the journal may not get.
  ProgramDirectory fits;
  if (screenMode == ConsoleScreen::Mode::kSilent && !TakeProgramDirectory(programDirectory.c_str(), fits)) {
    say(std::string(kDirectoryTooLong) + ": " + PrintableText(programDirectory));
  }
  ServerSetUp setUp;
  setUp.yapp = yapp;
  setUp.policy = &policy;
  setUp.reload = &reload;
  const int code = RunServer(platform, programDirectory.c_str(), setUp);
  ServiceState stopping;
  stopping.stopping = true;
  notifier.Update(stopping);
  node.Finish(kFinishMs);
  screen.Finish();
  TerminalMode::Restore();
  return code;
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) { return korvane::Run(argc, argv); }
