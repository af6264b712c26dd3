// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/poll_source.h"
#include "platform/posix/station_report.h"
#include "platform/transfer_log.h"

namespace korvane {

/// One file area as the status page shows it.
struct AreaFacts {
  char letter = 'A';
  std::string description;
  bool download = false;
  bool upload = false;
  int64_t files = 0;
  int64_t bytes = 0;
  int64_t freeBytes = -1;  // -1: the file system could not say
};

/// The link the stations come by.
struct LinkFacts {
  std::string kind;     // "tcp" or "agw"
  std::string address;  // where it listens, or the TNC
  bool up = false;
  std::vector<std::string> callsigns;  // registered with the TNC
};

/// One station slot at one moment.
struct SlotView {
  int number = 1;  // counted from 1
  bool used = false;
  std::string callsign;
  std::string origin;
  std::time_t connectedAt = 0;
  StationStatus status;
  /// During a transfer: bytes per second since it began; 0 before a second.
  double rateBps = 0;
  /// During a transfer: its area, as the command that began it named it;
  /// 0 when that could not be read.
  char area = 0;
};

/// Bytes moved in one hour of the last day.
struct HourBytes {
  std::time_t start = 0;  // the hour's first second, UTC
  int64_t down = 0;
  int64_t up = 0;
};

/// Counts since the process started.
struct StatusCounters {
  int64_t sessions = 0;
  /// Keyed by direction ("down", "up") and result (as the log says it).
  std::map<std::pair<std::string, std::string>, int64_t> transfers;
  int64_t bytesDown = 0;
  int64_t bytesUp = 0;
  /// Stations, connections and uploads turned away by the sysop's rules,
  /// keyed by the reason's name; every reason is there from the start.
  std::map<std::string, int64_t> refusals;
};

/// Everything the page, the JSON and the metrics show, taken at one moment.
struct StatusSnapshot {
  std::string systemName;
  std::string version;
  std::time_t startedAt = 0;
  std::time_t now = 0;
  LinkFacts link;
  std::vector<SlotView> slots;
  std::vector<std::string> events;  // oldest first
  std::vector<AreaFacts> areas;
  std::vector<HourBytes> hours;  // oldest first, the current hour last
  StatusCounters counters;
};

/// The sysop's live picture, kept by the process that holds the station
/// link: fed by the sessions (directly with one station, by their
/// processes' reports with more) and read when a client asks.
class StatusBoard {
 public:
  static constexpr size_t kEventsKept = 50;
  static constexpr int kHoursKept = 24;
  using UtcNow = std::function<std::time_t()>;

  StatusBoard(size_t slots, std::string systemName, std::string version, UtcNow utcNow = DefaultUtcNow,
              NowMs monotonicNow = MonotonicMs);

  /// Asked at each snapshot: the areas with their counts, the link's state.
  void SetAreaSource(std::function<std::vector<AreaFacts>()> areas) { areas_ = std::move(areas); }
  void SetLinkSource(std::function<LinkFacts()> link) { link_ = std::move(link); }

  void StationConnected(size_t slot, std::string_view callsign, std::string_view origin);
  void StationStatusChanged(size_t slot, const StationStatus& status);
  void StationGone(size_t slot);
  /// A transfer's end, as the transfer log records it.
  void TransferEnded(char command, TransferOutcome outcome, int64_t bytesMoved);
  /// A station, connection or upload turned away by a rule.
  void Refused(Refusal reason);
  /// A line of the transfer log, as the journal has it.
  void LogLine(std::string_view line);

  /// The hours kept from before a restart; those not of the last day are let go.
  void RestoreHours(const std::vector<HourBytes>& hours);
  /// The hours of the last day that moved bytes, oldest first.
  std::vector<HourBytes> KeptHours() const;
  /// Told after each transfer that moved bytes, so that the hours can be kept.
  void SetHoursChanged(std::function<void()> changed) { hoursChanged_ = std::move(changed); }

  StatusSnapshot Snapshot() const;

  static std::time_t DefaultUtcNow() { return std::time(nullptr); }
  /// The area letter of the last D or U command in a line of the dialogue
  /// ("Files>D A R&D.BIN": 'A'); 0 when it names none.
  static char AreaOfCommand(std::string_view line);

 private:
  struct Slot {
    SlotView view;
    int64_t transferStartMs = -1;
    int64_t transferStartBytes = 0;
    char commandArea = 0;  // named by the last command seen
  };
  HourBytes& CurrentHour();

  std::string systemName_;
  std::string version_;
  UtcNow utcNow_;
  NowMs monotonicNow_;
  std::time_t startedAt_;
  std::vector<Slot> slots_;
  std::deque<std::string> events_;
  std::deque<HourBytes> hours_;
  StatusCounters counters_;
  std::function<std::vector<AreaFacts>()> areas_;
  std::function<LinkFacts()> link_;
  std::function<void()> hoursChanged_;
};

}  // namespace korvane
