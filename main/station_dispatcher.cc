// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/station_dispatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "main/agw_station_source.h"
#include "main/one_station.h"
#include "main/configuration_reload.h"
#include "main/station_admission.h"
#include "config/program_directory.h"
#include "config/read_configuration.h"
#include "main/station_source.h"
#include "main/status_service.h"
#include "main/tcp_station_source.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/service_notifier.h"
#include "platform/posix/posix_transfer_log.h"
#include "platform/posix/reload_request.h"
#include "session/upload_leftovers.h"
#include "platform/posix/station_table.h"
#include "platform/posix/stop_request.h"
#include "platform/posix/write_signals.h"

namespace korvane {

namespace {

// Descriptors of a station's process.
constexpr int kChildKeyFd = 3;
constexpr int kChildStatusFd = 4;
constexpr int kChildLogFd = 5;  // the dispatcher's standard output, off a terminal
// The table is drawn at most this often.
constexpr int64_t kRedrawIntervalMs = 200;
// After a stop, stations' processes get this long to end their sessions.
constexpr int64_t kStopGraceMs = 30000;
constexpr int kFinishMs = 3000;

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Lines of text out of the chunks of a stream.
class LineSplitter {
 public:
  template <typename Each>
  void Feed(std::string_view chunk, Each each) {
    held_.append(chunk);
    size_t start = 0;
    for (size_t end; (end = held_.find('\n', start)) != std::string::npos; start = end + 1) {
      each(std::string_view(held_).substr(start, end - start));
    }
    held_.erase(0, start);
  }

 private:
  std::string held_;
};

struct StationProcess {
  pid_t pid = -1;
  int slot = 0;
  std::string call;
  std::string base;  // the callsign without its SSID, for max-per-call
  int statusFd = -1;  // reports from it; its end ends the station
  int keyFd = -1;     // keys for it
  LineSplitter reports;
  StationStatus status;
};

class StationDispatcher {
 public:
  StationDispatcher(const std::string& programPath, const NodeConfig& config)
      : programPath_(programPath), config_(config), terminal_(::isatty(STDOUT_FILENO) == 1) {
    slots_.resize(static_cast<size_t>(config.stations));
    admission_.SetRules(config.rules);
  }

  int Run();

 private:
  bool StartLink();
  bool StartStatus();
  void RemoveLeftovers();
  void Wait();
  void TakeStations();
  void Launch(const StationHandOver& station);
  [[noreturn]] void RunChild(const StationHandOver& station, int keyRead, int statusWrite);
  void ReadReports(StationProcess& process);
  void Reap(StationProcess& process);
  void ReadKeys();
  void CancelEveryTransfer();
  void Show(bool now);
  void Say(const std::string& text);
  void Notify();
  int SessionsOf(const std::string& base) const;
  /// node.cfg and korvane.cfg read anew for the stations to come; the
  /// stations served keep what they started with.
  void Reload();
  void OpenLogFile();

  std::string programPath_;
  NodeConfig config_;
  bool terminal_;
  StopRequest stop_;
  ReloadRequest reload_;
  ServiceNotifier notifier_;
  ServerConfig serverConfig_;
  PosixFiles files_;
  // Refusals happen here, before a station has a process: this process
  // logs them, on the journal off a terminal and in the log file.
  PosixTransferLog log_{terminal_ ? PosixTransferLog::LineOut()
                                  : PosixTransferLog::LineOut([](std::string_view line) {
                                      WriteAll(STDOUT_FILENO, std::string(line) + "\n");
                                    }),
                        nullptr};
  StationAdmission admission_{log_, [this](const std::string& base) { return SessionsOf(base); }};
  // log_ holds the log file of node.cfg, opened and checked once, at
  // start; every station's process sends its lines to be written there.
  bool toLogFile_ = false;
  std::unique_ptr<StationSource> source_;
  /// The status page, when node.cfg asks for one.
  std::unique_ptr<StatusService> status_;
  std::vector<std::unique_ptr<StationProcess>> processes_;
  std::vector<StationRow> slots_;
  KeyDecoder keys_;
  bool keysAtEnd_ = false;
  bool quit_ = false;
  bool changed_ = true;
  int64_t lastDrawMs_ = 0;
};

bool StationDispatcher::StartLink() {
  if (config_.link == "agw") {
    // The stations' processes never reach the TNC: the calls they would
    // register are registered here (the application number is the mask).
    const auto applMask = static_cast<uint16_t>(serverConfig_.applNumber);
    source_ = std::make_unique<AgwStationSource>(config_, applMask, &admission_);
  } else {
    source_ = std::make_unique<TcpStationSource>(config_, &admission_);
  }
  std::string error;
  if (!source_->Start(error)) {
    Say("korvane: " + error + "\n");
    return false;
  }
  source_->SetAdmission(Admission::kOpen);
  return true;
}

bool StationDispatcher::StartStatus() {
  if (!config_.HttpEnabled()) return true;
  status_ = std::make_unique<StatusService>(programPath_, config_, slots_.size(),
                                            [this] { return source_ != nullptr && source_->LinkUp(); });
  // Refusals at the door are this process's own; those in a session come
  // from the station's process.
  log_.SetRefusalWatcher([this](Refusal reason) { status_->Board().Refused(reason); });
  std::string error;
  if (status_->Start(error)) return true;
  Say("korvane: " + programPath_ + "node.cfg: " + error + "\n");
  return false;
}

// What a killed server left goes at once, not only when a station first
// comes: each station's process clears again, sparing uploads under way.
// The areas are held from here on, and each station's process takes them
// over: a directory swapped for a link later is never followed. A reload
// holds them anew.
void StationDispatcher::RemoveLeftovers() {
  ProgramDirectory directory;
  if (!TakeProgramDirectory(programPath_.c_str(), directory)) return;
  ReadConfiguration(files_, directory.text, serverConfig_);
  for (const FileArea& area : serverConfig_.areas.area) {
    if (area.Active()) files_.HoldDirectory(area.path);
  }
  RemoveLeftUploads(files_, serverConfig_.areas);
}

void StationDispatcher::Say(const std::string& text) { WriteAll(STDERR_FILENO, text); }

void StationDispatcher::OpenLogFile() {
  const std::string path = LogFilePath(config_, programPath_);
  if (path.empty()) return;
  std::string why;
  toLogFile_ = log_.OpenFile(path, why);
  const std::string where = "korvane: " + programPath_ + "node.cfg: log: ";
  if (!toLogFile_) Say(where + why + "; transfers are not logged to a file\n");
  log_.TellFileFaults([this, where](const std::string& text) { Say(where + text + "\n"); });
}

// The stations' processes register with the node as korvane.cfg says: without
// its host port and an application number they let nobody in.
void StationDispatcher::Notify() {
  ServiceState state;
  state.stopping = stop_.Requested();
  state.waitingFor = source_->WaitingFor();
  state.admitting = serverConfig_.portNumber == 1 && serverConfig_.applNumber != 0;
  state.served = static_cast<int>(processes_.size());
  state.stations = config_.stations;
  notifier_.Update(state);
}

int StationDispatcher::SessionsOf(const std::string& base) const {
  return static_cast<int>(
      std::count_if(processes_.begin(), processes_.end(), [&](const auto& process) { return process->base == base; }));
}

void StationDispatcher::Reload() {
  const SayLine say = [this](std::string_view line) { Say("korvane: " + std::string(line) + "\n"); };
  Configuration fresh;
  if (!ReadForReload(programPath_, fresh, say)) return;
  KeepLinkKeys(Configuration{config_, serverConfig_}, fresh, say);
  config_ = fresh.node;
  serverConfig_ = fresh.server;
  // The next stations' processes take over the areas as they are now.
  files_.ReleaseDirectories();
  for (const FileArea& area : serverConfig_.areas.area) {
    if (area.Active()) files_.HoldDirectory(area.path);
  }
  admission_.SetRules(config_.rules);
  source_->SetAddressRules(config_.addressRules);
  say("reload: node.cfg and korvane.cfg read again; the next station gets them");
}

int StationDispatcher::Run() {
  stop_.CatchSignals(false);
  reload_.CatchSignal();
  OpenLogFile();
  RemoveLeftovers();
  if (!StartLink() || !StartStatus()) return 1;
  int64_t stopAt = -1;
  while (!quit_) {
    if (stop_.Requested() && stopAt < 0) {
      // Every session ends its own normal way: the station's process turns
      // the signal into an ESC and a lost station, as a lone server would.
      stopAt = MonotonicMs();
      source_->SetAdmission(Admission::kClosed);
      for (const auto& process : processes_) ::kill(process->pid, SIGTERM);
    }
    // A relayed station's last packets may still be on their way when its
    // process has ended; they get the stop's grace as well.
    if (stopAt >= 0 && processes_.empty() && (!source_->Busy() || MonotonicMs() - stopAt > kStopGraceMs)) break;
    if (stopAt >= 0 && MonotonicMs() - stopAt > kStopGraceMs) {
      for (const auto& process : processes_) ::kill(process->pid, SIGKILL);
    }
    if (reload_.Take() && stopAt < 0) Reload();
    Show(false);
    Notify();
    Wait();
    source_->Service();
    TakeStations();
    ReadKeys();
  }
  ServiceState stopping;
  stopping.stopping = true;
  notifier_.Update(stopping);
  source_->Finish(kFinishMs);
  Show(true);
  if (terminal_) WriteAll(STDOUT_FILENO, "\r\n");
  return 0;
}

void StationDispatcher::Wait() {
  std::vector<pollfd> fds;
  source_->AddPollFds(fds);
  if (!keysAtEnd_) fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
  if (!stop_.Requested()) fds.push_back(pollfd{stop_.WakeFd(), POLLIN, 0});
  fds.push_back(pollfd{reload_.WakeFd(), POLLIN, 0});
  const size_t first = fds.size();
  for (const auto& process : processes_) fds.push_back(pollfd{process->statusFd, POLLIN, 0});
  // With nothing to do the process sleeps until a descriptor or the link's
  // next time limit wakes it.
  int timeout = -1;
  const int64_t due = source_->DueMs();
  if (due != kNeverDue) timeout = static_cast<int>(std::clamp<int64_t>(due - MonotonicMs(), 0, 60000));
  const auto atMost = [&timeout](int64_t ms) {
    if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
  };
  if (keys_.Holding()) atMost(KeyDecoder::kEscWaitMs);
  if (changed_ && terminal_) atMost(kRedrawIntervalMs);
  if (stop_.Requested()) atMost(100);
  // The page's server wakes the loop only for its clients: with none it has
  // no time limit.
  const size_t httpAt = fds.size();
  if (status_ != nullptr) {
    status_->Http().AddPollFds(fds);
    const int64_t httpDue = status_->Http().DueMs();
    if (httpDue != kNeverDue) atMost(std::clamp<int64_t>(httpDue - MonotonicMs(), 0, 60000));
  }
  ::poll(fds.data(), fds.size(), timeout);
  if (status_ != nullptr) status_->Http().ServiceReady(fds.data() + httpAt, fds.size() - httpAt);
  fds.resize(httpAt);
  // Index loop: a process whose reports end is removed.
  for (size_t i = first, p = 0; i < fds.size(); ++i) {
    StationProcess& process = *processes_[p];
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ReadReports(process);
      if (process.statusFd < 0) {
        Reap(process);
        processes_.erase(processes_.begin() + static_cast<long>(p));
        continue;
      }
    }
    ++p;
  }
  source_->SetStationsServed(processes_.size());
}

void StationDispatcher::TakeStations() {
  StationHandOver station;
  while (source_->Take(station)) {
    Launch(station);
    ::close(station.fd);
  }
  // Each admitted station has its process now, or none will come.
  admission_.Taken();
  source_->SetStationsServed(processes_.size());
}

void StationDispatcher::Launch(const StationHandOver& station) {
  int keys[2];
  int reports[2];
  if (::pipe2(keys, O_CLOEXEC) != 0) return;
  if (::pipe2(reports, O_CLOEXEC) != 0) {
    ::close(keys[0]);
    ::close(keys[1]);
    return;
  }
  const pid_t parent = ::getpid();
  // A stop sent to the new process before it catches the signals itself
  // would go to this one's handler there, and be lost: it waits instead.
  const sigset_t mask = StopRequest::HoldSignals();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A dispatcher that is killed takes its stations' sessions with it, each
    // ended as a stop ends it: no session is left without its console.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    RunChild(station, keys[0], reports[1]);
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::close(keys[0]);
  ::close(reports[1]);
  if (pid < 0) {
    Say("korvane: cannot start a process for a station\n");
    ::close(keys[1]);
    ::close(reports[0]);
    return;
  }
  auto process = std::make_unique<StationProcess>();
  process->pid = pid;
  process->call = CallText(station.call);
  process->base = station.call.base;
  process->statusFd = reports[0];
  process->keyFd = keys[1];
  // A station that never reads its keys must not stop the others' ESC.
  ::fcntl(process->keyFd, F_SETFL, O_NONBLOCK);
  auto free = std::find_if(slots_.begin(), slots_.end(), [](const StationRow& row) { return row.callsign.empty(); });
  if (free != slots_.end()) {
    process->slot = static_cast<int>(free - slots_.begin());
    free->callsign = process->call;
    free->status = StationStatus{};
  }
  if (status_ != nullptr) {
    status_->Board().StationConnected(static_cast<size_t>(process->slot), process->call,
                                      station.relayed ? station.relay.origin : station.link.origin);
  }
  processes_.push_back(std::move(process));
  changed_ = true;
}

void StationDispatcher::RunChild(const StationHandOver& station, int keyRead, int statusWrite) {
  // Only the station, its keys, its reports and standard error stay open:
  // any other station's connection held here would outlive its own process.
  const int socketFd = ::fcntl(station.fd, F_DUPFD, 100);
  const int keyFd = ::fcntl(keyRead, F_DUPFD, 100);
  const int statusFd = ::fcntl(statusWrite, F_DUPFD, 100);
  const int logFd = ::fcntl(STDOUT_FILENO, F_DUPFD, 100);
  if (socketFd < 0 || keyFd < 0 || statusFd < 0 || logFd < 0) ::_exit(1);
  // The areas held here go along, out of the way of the descriptors below.
  std::vector<HeldDirectories::Held> areas = files_.Held().All();
  for (HeldDirectories::Held& area : areas) {
    area.fd = ::fcntl(area.fd, F_DUPFD, 100);
    if (area.fd < 0) ::_exit(1);
  }
  ::dup2(socketFd, STDIN_FILENO);
  if (!station.relayed) {
    ::dup2(socketFd, STDOUT_FILENO);
  } else {
    // A relayed station is not on standard output: a stray write there
    // must reach neither the station nor the dispatcher's console.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) ::_exit(1);
    ::dup2(null, STDOUT_FILENO);
  }
  ::dup2(keyFd, kChildKeyFd);
  ::dup2(statusFd, kChildStatusFd);
  ::dup2(logFd, kChildLogFd);
  int next = kChildLogFd + 1;
  for (HeldDirectories::Held& area : areas) {
    ::dup2(area.fd, next);
    area.fd = next++;
  }
  ::close_range(static_cast<unsigned>(next), ~0U, 0);
  IgnoreWriteSignals();

  OneStationRun run;
  run.programPath = programPath_;
  run.areas = areas;
  run.yapp = YappSettings{config_.yappExtended, config_.keepPartialHours, config_.finalPauseMs};
  run.rules = config_.rules;
  run.quotaStatePath = QuotaStatePath(config_, programPath_);
  run.link = station.link;
  run.link.inFd = STDIN_FILENO;
  run.link.outFd = STDOUT_FILENO;
  run.relayed = station.relayed;
  run.relay = station.relay;
  run.relay.fd = STDIN_FILENO;
  run.signalsHeld = true;
  run.hangUpStops = false;
  // What the dispatcher read, at its start or its last reload: a station
  // meets the configuration of the moment it came.
  run.given = &serverConfig_;
  // Off a terminal the log's lines tell of the transfers, as with one
  // station; on one the table does. Each line goes in one write, whole.
  if (!terminal_) run.logOut = [](std::string_view line) { WriteAll(kChildLogFd, std::string(line) + "\n"); };
  run.keyFd = kChildKeyFd;
  // The log file's lines come to this process as reports, which writes
  // them all, as the status page's events.
  if (status_ != nullptr || toLogFile_) {
    run.eventOut = [](std::string_view report) { WriteAll(kChildStatusFd, report); };
  }
  // The status feeds the table and tells who is in a transfer (for ESC);
  // plain output wants the screen's lines as well with `journal = full`.
  run.statusOut = [](std::string_view report) { WriteAll(kChildStatusFd, report); };
  if (!terminal_ && config_.journalFull) {
    auto lines = std::make_shared<LineSplitter>();
    run.screenOut = [lines](std::string_view text) {
      lines->Feed(text, [](std::string_view line) { WriteAll(kChildStatusFd, EncodeLineReport(line)); });
    };
  }
  ::_exit(ServeOneStation(run));
}

void StationDispatcher::ReadReports(StationProcess& process) {
  char bytes[4096];
  const ssize_t n = ::read(process.statusFd, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    ::close(process.statusFd);
    process.statusFd = -1;
    return;
  }
  const auto slot = static_cast<size_t>(process.slot);
  process.reports.Feed(std::string_view(bytes, static_cast<size_t>(n)), [&](std::string_view report) {
    StationReport decoded;
    if (!DecodeStationReport(report, decoded)) return;
    switch (decoded.kind) {
      case StationReport::Kind::kLine:
        if (!terminal_) WriteAll(STDOUT_FILENO, process.call + ": " + decoded.line + "\n");
        return;
      case StationReport::Kind::kStatus:
        slots_[slot].status = decoded.status;
        if (status_ != nullptr) status_->Board().StationStatusChanged(slot, decoded.status);
        changed_ = true;
        return;
      case StationReport::Kind::kLogLine:
        log_.AppendToFile(decoded.line);
        if (status_ != nullptr) status_->Board().LogLine(decoded.line);
        return;
      case StationReport::Kind::kTransferEnd:
        if (status_ != nullptr) {
          const TransferEndReport& ended = decoded.ended;
          status_->Board().TransferEnded(ended.command, ended.outcome, ended.bytesMoved);
        }
        return;
      case StationReport::Kind::kRefusal:
        if (status_ != nullptr) status_->Board().Refused(decoded.refusal);
        return;
    }
  });
}

void StationDispatcher::Reap(StationProcess& process) {
  int status = 0;
  while (::waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(process.keyFd);
  slots_[static_cast<size_t>(process.slot)] = StationRow{};
  if (status_ != nullptr) status_->Board().StationGone(static_cast<size_t>(process.slot));
  changed_ = true;
}

void StationDispatcher::ReadKeys() {
  if (!keysAtEnd_) {
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
      uint8_t bytes[64];
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) keysAtEnd_ = true;
      for (ssize_t i = 0; i < n; ++i) keys_.Feed(bytes[i], MonotonicMs());
    }
  }
  keys_.Settle(MonotonicMs());
  while (keys_.KeyReady()) {
    const Key key = keys_.Take();
    if (key.ascii == kAsciiEsc) CancelEveryTransfer();
    // Alt-X ends the program only while no station is served, as it ends
    // a lone server only between sessions.
    if (key.ascii == 0 && key.scan == kScanAltX && processes_.empty()) quit_ = true;
  }
}

// Only a station in a transfer gets the ESC: one held by a station at its
// prompt would cancel its next transfer at once.
void StationDispatcher::CancelEveryTransfer() {
  constexpr char kEsc = static_cast<char>(kAsciiEsc);
  for (const auto& process : processes_) {
    if (!slots_[static_cast<size_t>(process->slot)].status.InTransfer()) continue;
    [[maybe_unused]] const ssize_t n = ::write(process->keyFd, &kEsc, 1);
  }
}

void StationDispatcher::Show(bool now) {
  if (!terminal_ || !changed_) return;
  const int64_t ms = MonotonicMs();
  if (!now && ms - lastDrawMs_ < kRedrawIntervalMs) return;
  lastDrawMs_ = ms;
  changed_ = false;
  WriteAll(STDOUT_FILENO, DrawStationTable(slots_));
}

}  // namespace

int RunStationDispatcher(const std::string& programPath, const NodeConfig& config) {
  StationDispatcher dispatcher(programPath, config);
  return dispatcher.Run();
}

}  // namespace korvane
