// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/status_service.h"

#include <cstdio>
#include <string>

#include "config/read_configuration.h"
#include "main/program_options.h"
#include "node/station_call.h"
#include "platform/posix/station_report.h"
#include "status/hours_file.h"

namespace korvane {

namespace {

// Gathers what the status page shows and hands it to the board that the HTTP server reads. The
// constructor loads the server configuration, then gives the board callbacks that compute the
// areas and the link on request, and one that writes the hours to disk. Areas and Link work from
// the configuration loaded at construction, while file counts, free space and link state are
// fetched on each call. SessionStatusFeed works the other way round: it turns one station's screen
// reports and log events into calls on the board.
std::string Endpoint(const std::string& host, uint16_t port) {
  // A colon in the host marks an IPv6 literal; the brackets keep its colons apart from the port's,
  // so ::1 with port 8000 gives [::1]:8000.
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string CallText(const StationCall& call) {
  return call.ssid == 0 ? call.base : call.base + "-" + std::to_string(call.ssid);
}

// korvane.cfg as the server reads it; its faults are told elsewhere.
std::string ReadSystemName(Files& files, const std::string& programDirectory, ServerConfig& server) {
  // Also fills the caller's server, which Areas and Link use later.
  ReadConfiguration(files, programDirectory.c_str(), server);
  return server.systemName;
}

}  // namespace

// The board's initialiser reads the configuration through files_ and into server_, so both must
// stay declared before board_ in the class. The callbacks capture this, so the object must not
// move while the board can call them.
StatusService::StatusService(const std::string& programDirectory, const NodeConfig& config, size_t slots,
                             std::function<bool()> linkUp)
    : config_(config),
      linkUp_(std::move(linkUp)),
      board_(slots, ReadSystemName(files_, programDirectory, server_), ProgramVersion()),
      http_(board_) {
  board_.SetAreaSource([this] { return Areas(); });
  board_.SetLinkSource([this] { return Link(); });
  hoursPath_ = HoursStatePath(config, programDirectory);
  RestoreHours();
  // Set only after the restore, so the board cannot have the file rewritten before the kept hours
  // were read from it.
  board_.SetHoursChanged([this] { KeepHours(); });
}

// The chart's last day survives a restart; a file that cannot be used is
// told, and the hours are counted in memory.
void StatusService::RestoreHours() {
  std::vector<HourBytes> hours;
  std::string why;
  if (ReadHoursFile(hoursPath_, hours, why)) {
    board_.RestoreHours(hours);
  } else {
    // hoursFault_ stays as it is here, so a first failed write is still reported on its own.
    std::fprintf(stderr, "status: cannot read the hours kept in %s: %s\n", PrintableText(hoursPath_).c_str(),
                 why.c_str());
  }
}

void StatusService::KeepHours() {
  std::string why;
  const bool kept = WriteHoursFile(hoursPath_, board_.KeptHours(), why);
  // Speaks only when the outcome changes: a first failure has kept false and hoursFault_ false and
  // goes on to print, a second finds hoursFault_ true and returns here.
  if (kept == !hoursFault_) return;
  hoursFault_ = !kept;
  if (kept) {
    std::fprintf(stderr, "status: the hours are kept in %s again\n", PrintableText(hoursPath_).c_str());
  } else {
    std::fprintf(stderr, "status: cannot keep the hours in %s: %s; counting in memory\n",
                 PrintableText(hoursPath_).c_str(), why.c_str());
  }
}

bool StatusService::Start(std::string& error) { return http_.Start(config_.httpHost, config_.httpPort, error); }

// The counts are those of the W listing: the regular files with 8.3 names.
std::vector<AreaFacts> StatusService::Areas() {
  std::vector<AreaFacts> areas;
  for (int i = 0; i < kAreaCount; ++i) {
    const FileArea& area = server_.areas.area[i];
    // The letter comes from the index, so inactive areas leave gaps: with only entries 0 and 2
    // active, the letters are A and C.
    if (!area.Active()) continue;
    AreaFacts facts;
    facts.letter = static_cast<char>('A' + i);
    facts.description = area.description;
    facts.download = area.downloadAllowed != 0;
    facts.upload = area.uploadAllowed != 0;
    // Nothing is put between path and pattern, so the path has to end in its own separator.
    const std::string search = std::string(area.path) + "*.*";
    DirEntry entry;
    for (bool more = files_.FindFirst(search.c_str(), kSearchFiles, entry); more; more = files_.FindNext(entry)) {
      ++facts.files;
      facts.bytes += entry.size;
    }
    facts.freeBytes = files_.FreeSpace(area.path);
    areas.push_back(std::move(facts));
  }
  return areas;
}

LinkFacts StatusService::Link() const {
  LinkFacts link;
  link.kind = config_.link;
  // Without a callback the link counts as up.
  link.up = linkUp_ ? linkUp_() : true;
  if (config_.link != "agw") {
    link.address = Endpoint(config_.listenHost, config_.listenPort);
    return link;
  }
  link.address = Endpoint(config_.agw.host, config_.agw.port);
  const auto mask = static_cast<uint16_t>(server_.applNumber);
  // Bit n selects appl[n]: a mask of 5 lists the callsigns of entries 0 and 2, in that order. A
  // set bit with no callsign configured is skipped.
  for (int bit = 0; bit < 8; ++bit) {
    if ((mask & (1u << bit)) != 0 && config_.agw.appl[bit]) link.callsigns.push_back(CallText(*config_.agw.appl[bit]));
  }
  return link;
}

// The callbacks hold the board by reference, so it must outlive this feed. Station 0 here is the
// board's slot 1.
SessionStatusFeed::SessionStatusFeed(StatusBoard& board, Screen& console, TransferLog& log,
                                     std::function<std::string()> origin)
    : reader_(ConsoleOutput(),
              [&board](std::string_view report) {
                StationReport decoded;
                std::string_view line = report;
                // Strips one line end at most, as the decoder is given the bare line.
                if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
                // Reports that do not decode, or are of another kind, leave the board unchanged.
                if (DecodeStationReport(line, decoded) && decoded.kind == StationReport::Kind::kStatus) {
                  board.StationStatusChanged(0, decoded.status);
                }
              }),
      both_(console, reader_),
      fed_(log, FeedingTransferLog::Feeds{
                    [&board, origin = std::move(origin)](const char* callsign) {
                      board.StationConnected(0, callsign, origin ? origin() : std::string());
                    },
                    [&board](const TransferEvent& event) {
                      board.TransferEnded(event.command, event.outcome, event.bytesMoved);
                    },
                    [&board] { board.StationGone(0); }}) {}

}  // namespace korvane
