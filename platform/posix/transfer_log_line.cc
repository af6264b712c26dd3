// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/transfer_log_line.h"

#include <cinttypes>
#include <cstdio>

namespace korvane {
namespace {

// Builds the lines of the transfer log as strings and leaves writing them to the caller. Each line
// starts with Lead, which joins the UTC stamp and the callsign, and the line's own function
// appends the rest. Callsigns, origins, file names, reasons and details pass through Printable, so
// a control byte in them cannot break the line.
std::string Stamp(std::time_t utc) {
  std::tm parts{};
  gmtime_r(&utc, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// What a station chose to say may hold anything; the log keeps it one line.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

// An empty callsign becomes "-", so the second field is there even when no station has been named.
// The trailing space lets callers append their text directly.
std::string Lead(std::time_t utc, std::string_view callsign) {
  return Stamp(utc) + " " + Printable(callsign.empty() ? std::string_view("-") : callsign) + " ";
}

}  // namespace

const char* OutcomeWord(TransferOutcome outcome) {
  switch (outcome) {
    case TransferOutcome::kOk: return "OK";
    case TransferOutcome::kCancelledByStation: return "cancelled-by-station";
    case TransferOutcome::kCancelledLocally: return "cancelled-locally";
    case TransferOutcome::kTimeout: return "time-out";
    case TransferOutcome::kRefused: return "refused";
    case TransferOutcome::kLinkLost: return "link-lost";
    case TransferOutcome::kStopped: return "stopped";
  }
  // Reached only by a value outside the cases above.
  return "unknown";
}

std::string ConnectedLine(std::time_t utc, std::string_view callsign, std::string_view origin) {
  std::string line = Lead(utc, callsign) + "connected";
  if (!origin.empty()) line += " from " + Printable(origin);
  return line;
}

std::string TransferLine(std::time_t utc, std::string_view callsign, const TransferEvent& event,
                         int64_t elapsedMs) {
  // A negative time counts as none, which keeps minus signs out of the seconds.
  if (elapsedMs < 0) elapsedMs = 0;
  char size[32] = "?";
  // A negative size stays "?", while an empty file prints as 0.
  if (event.size >= 0) std::snprintf(size, sizeof size, "%" PRId64, event.size);
  char start[40] = "";
  if (event.startOffset > 0) std::snprintf(start, sizeof start, " start=%" PRId64, event.startOffset);
  // Bytes per second over whole milliseconds; none moved in no time is 0.
  const int64_t bps = elapsedMs > 0 ? event.bytesMoved * 1000 / elapsedMs : 0;
  char figures[160];
  // Integer division cuts and does not round: 2050 ms gives 2 and 50 / 100 = 0, so "2.0", and 2048
  // bytes in that time give 2048000 / 2050 = 999.
  std::snprintf(figures, sizeof figures, " moved=%" PRId64 " seconds=%" PRId64 ".%01" PRId64 " bps=%" PRId64,
                event.bytesMoved, elapsedMs / 1000, elapsedMs % 1000 / 100, bps);
  std::string line = Lead(utc, callsign) + event.command + " " + event.area + " " +
                     Printable(event.name) + " size=" + size + start + figures +
                     " result=" + OutcomeWord(event.outcome);
  if (event.reason != nullptr && event.reason[0] != '\0') line += ": " + Printable(event.reason);
  return line;
}

std::string DisconnectedLine(std::time_t utc, std::string_view callsign) {
  return Lead(utc, callsign) + "disconnected";
}

std::string TimedOutLine(std::time_t utc, std::string_view callsign) {
  return Lead(utc, callsign) + "idle time-out: no command for 5 minutes";
}

std::string RefusedLine(std::time_t utc, const RefusalEvent& event) {
  // A string_view must not be built from a null pointer, so null becomes empty text: no origin or
  // detail part, and "-" for the callsign.
  const auto text = [](const char* t) { return std::string_view(t != nullptr ? t : ""); };
  std::string line = Lead(utc, text(event.callsign)) + "refused " + RefusalName(event.reason);
  if (!text(event.origin).empty()) line += " from " + Printable(text(event.origin));
  if (!text(event.detail).empty()) line += ": " + Printable(text(event.detail));
  return line;
}

}  // namespace korvane
