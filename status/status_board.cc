// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/status_board.h"

#include <algorithm>
#include <utility>

#include "platform/posix/transfer_log_line.h"

namespace korvane {

namespace {

// Gathers what the server is doing into one state that Snapshot copies out for display. Stations
// fill numbered slots on connecting, update them as their status changes and empty them on
// leaving. Ended transfers feed both the running counters and a list of hourly byte totals, which
// RestoreHours and KeptHours carry across restarts. Wall-clock time dates sessions and hours,
// while the monotonic clock measures transfer rates.
constexpr std::time_t kHourSeconds = 3600;

}  // namespace

// Members are initialised in the order of their declaration, so utcNow_ must be declared before
// startedAt_, which calls it. At least one slot is made even when none is asked for.
StatusBoard::StatusBoard(size_t slots, std::string systemName, std::string version, UtcNow utcNow,
                         NowMs monotonicNow)
    : systemName_(std::move(systemName)),
      version_(std::move(version)),
      utcNow_(std::move(utcNow)),
      monotonicNow_(std::move(monotonicNow)),
      startedAt_(utcNow_()),
      slots_(std::max<size_t>(slots, 1)) {
  for (size_t i = 0; i < slots_.size(); ++i) slots_[i].view.number = static_cast<int>(i + 1);
  for (const Refusal reason : {Refusal::kDenied, Refusal::kUploadNotAllowed, Refusal::kTooLarge, Refusal::kQuota,
                               Refusal::kAddressRefused, Refusal::kTooManyConnections, Refusal::kBusy}) {
    // Entering the reasons at zero lets them appear in the counters before the first refusal.
    counters_.refusals[RefusalName(reason)] = 0;
  }
}

void StatusBoard::StationConnected(size_t slot, std::string_view callsign, std::string_view origin) {
  if (slot >= slots_.size()) return;
  Slot& s = slots_[slot];
  // A full reset keeps the last station's transfer start and command area from leaking into the
  // new session.
  s = Slot{};
  s.view.number = static_cast<int>(slot + 1);
  s.view.used = true;
  s.view.callsign = callsign;
  s.view.origin = origin;
  s.view.connectedAt = utcNow_();
  ++counters_.sessions;
}

void StatusBoard::StationStatusChanged(size_t slot, const StationStatus& status) {
  // A status for a slot nobody holds is dropped, so a late one cannot refill a slot that
  // StationGone has emptied.
  if (slot >= slots_.size() || !slots_[slot].view.used) return;
  Slot& s = slots_[slot];
  if (!status.InTransfer()) {
    s.transferStartMs = -1;
    s.view.area = 0;
    // The lines of the window's frame come between the command and the
    // transfer: the last line that names an area is taken.
    const char area = AreaOfCommand(status.activity);
    // A line that names no area leaves the remembered one alone, so it is still there when the
    // transfer begins.
    if (area != 0) s.commandArea = area;
  } else if (s.transferStartMs < 0 || status.bytes < s.transferStartBytes || status.file != s.view.status.file) {
    // A new transfer is also recognised by a falling byte count or another file name, in case no
    // idle status came between two. The bytes already there become the baseline, so a resume's
    // earlier part does not swell the rate.
    s.transferStartMs = monotonicNow_();
    s.transferStartBytes = status.bytes;
    s.view.area = s.commandArea;
  }
  s.view.status = status;
}

// Looks for a lone D or U, then spaces, then a lone letter, which is given back in upper case; 0
// when there is none. "D b notes.txt" gives 'B', while "D notes.txt" gives 0 because the n is
// followed by more of a word.
char StatusBoard::AreaOfCommand(std::string_view line) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto alnum = [&](char c) { return letter(c) || (c >= '0' && c <= '9'); };
  char area = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c != 'D' && c != 'd' && c != 'U' && c != 'u') continue;
    // A letter or digit just before means this is the end of a word, as the d in "and b".
    if (i > 0 && alnum(line[i - 1])) continue;
    size_t at = i + 1;
    if (at >= line.size() || line[at] != ' ') continue;
    while (at < line.size() && line[at] == ' ') ++at;
    if (at < line.size() && letter(line[at]) && (at + 1 == line.size() || line[at + 1] == ' ')) {
      // Clearing bit 0x20 turns an ASCII small letter into its capital and leaves a capital as it
      // is.
      area = static_cast<char>(line[at] & ~0x20);
    }
  }
  return area;
}

void StatusBoard::StationGone(size_t slot) {
  if (slot >= slots_.size()) return;
  slots_[slot] = Slot{};
  // The reset wipes the number too, so it is put back; slot 0 is shown as 1.
  slots_[slot].view.number = static_cast<int>(slot + 1);
}

HourBytes& StatusBoard::CurrentHour() {
  // Integer division rounds down to the full hour: 7300 / 3600 * 3600 is 7200.
  const std::time_t hour = utcNow_() / kHourSeconds * kHourSeconds;
  if (hours_.empty() || hours_.back().start != hour) hours_.push_back(HourBytes{hour, 0, 0});
  while (hours_.size() > static_cast<size_t>(kHoursKept)) hours_.pop_front();
  return hours_.back();
}

void StatusBoard::TransferEnded(char command, TransferOutcome outcome, int64_t bytesMoved) {
  const bool down = command == 'D';
  // The transfer is counted by its outcome even when it moved nothing; only the byte totals and
  // hours need bytes. Any command other than 'D' counts as up.
  ++counters_.transfers[{down ? "down" : "up", OutcomeWord(outcome)}];
  if (bytesMoved <= 0) return;
  (down ? counters_.bytesDown : counters_.bytesUp) += bytesMoved;
  HourBytes& hour = CurrentHour();
  (down ? hour.down : hour.up) += bytesMoved;
  // Called after the totals have changed, so a listener that asks for KeptHours finds these bytes
  // in them.
  if (hoursChanged_) hoursChanged_();
}

void StatusBoard::RestoreHours(const std::vector<HourBytes>& hours) {
  const std::time_t current = utcNow_() / kHourSeconds * kHourSeconds;
  // The current hour is one of those kept, hence the minus one.
  const std::time_t oldest = current - (kHoursKept - 1) * kHourSeconds;
  for (const HourBytes& hour : hours) {
    // Hours off the full-hour grid, too old or in the future are left out, as Snapshot would never
    // match them.
    if (hour.start % kHourSeconds != 0 || hour.start < oldest || hour.start > current) continue;
    // Finds the place that keeps the list in ascending order, which the search itself relies on.
    const auto at = std::lower_bound(hours_.begin(), hours_.end(), hour.start,
                                     [](const HourBytes& h, std::time_t start) { return h.start < start; });
    if (at != hours_.end() && at->start == hour.start) {
      // Bytes already counted in this hour are added to, not replaced; restoring the same hours
      // twice would therefore count them double.
      at->down += hour.down;
      at->up += hour.up;
    } else {
      hours_.insert(at, hour);
    }
  }
}

std::vector<HourBytes> StatusBoard::KeptHours() const {
  const std::time_t oldest = (utcNow_() / kHourSeconds - (kHoursKept - 1)) * kHourSeconds;
  std::vector<HourBytes> kept;
  for (const HourBytes& hour : hours_) {
    // CurrentHour trims by number, not age, so after quiet spells old hours can still be in the
    // list and are filtered here. Empty hours need no keeping, since Snapshot fills gaps with
    // zeros.
    if (hour.start >= oldest && (hour.down > 0 || hour.up > 0)) kept.push_back(hour);
  }
  return kept;
}

void StatusBoard::Refused(Refusal reason) { ++counters_.refusals[RefusalName(reason)]; }

void StatusBoard::LogLine(std::string_view line) {
  events_.emplace_back(line);
  while (events_.size() > kEventsKept) events_.pop_front();
}

StatusSnapshot StatusBoard::Snapshot() const {
  StatusSnapshot snapshot;
  snapshot.systemName = systemName_;
  snapshot.version = version_;
  snapshot.startedAt = startedAt_;
  snapshot.now = utcNow_();
  if (link_) snapshot.link = link_();
  const int64_t ms = monotonicNow_();
  for (const Slot& slot : slots_) {
    SlotView view = slot.view;
    const int64_t elapsedMs = ms - slot.transferStartMs;
    // A start of -1 means no transfer, and in the first second the rate is left unset because so
    // short a span would make it jump. From 50000 to 52000 bytes in 2000 ms gives 1000 bytes a
    // second.
    if (slot.transferStartMs >= 0 && elapsedMs >= 1000) {
      view.rateBps = static_cast<double>(view.status.bytes - slot.transferStartBytes) * 1000.0 /
                     static_cast<double>(elapsedMs);
    }
    snapshot.slots.push_back(std::move(view));
  }
  snapshot.events.assign(events_.begin(), events_.end());
  if (areas_) snapshot.areas = areas_();
  // Every hour of the last day, the quiet ones as zeros.
  const std::time_t current = snapshot.now / kHourSeconds * kHourSeconds;
  // Counts down so that the oldest hour comes first and the current one last.
  for (int i = kHoursKept - 1; i >= 0; --i) {
    const std::time_t start = current - i * kHourSeconds;
    const auto kept = std::find_if(hours_.begin(), hours_.end(), [&](const HourBytes& h) { return h.start == start; });
    snapshot.hours.push_back(kept != hours_.end() ? *kept : HourBytes{start, 0, 0});
  }
  snapshot.counters = counters_;
  return snapshot;
}

}  // namespace korvane
