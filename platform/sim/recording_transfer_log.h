// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/transfer_log.h"

namespace korvane::sim {

/// A transfer log for tests: keeps every event, with copies of its texts.
class RecordingTransferLog : public TransferLog {
 public:
  enum class Kind { kConnected, kStarted, kFirstPacket, kLastAnswer, kEnded, kDisconnected, kTimedOut };
  struct Entry {
    Kind kind;
    std::string callsign;  // connected and disconnected
    TransferEvent event;   // started and ended; its texts are in name and reason
    std::string name;
    std::string reason;
  };
  /// When a transfer's time was marked: its start, first packet, last
  /// answer and end, on the clock given (0 without one).
  struct Mark {
    Kind kind;
    uint64_t atMs;
  };

  /// The clock that the marks read.
  std::function<uint64_t()> now;

  void StationConnected(const char* callsign) override { Add(Kind::kConnected, callsign, {}); }
  void TransferStarted(const TransferEvent& event) override {
    MarkTime(Kind::kStarted);
    Add(Kind::kStarted, "", event);
  }
  void FirstPacket() override { MarkTime(Kind::kFirstPacket); }
  void LastAnswer() override { MarkTime(Kind::kLastAnswer); }
  void TransferEnded(const TransferEvent& event) override {
    MarkTime(Kind::kEnded);
    Add(Kind::kEnded, "", event);
  }
  void StationDisconnected(const char* callsign) override { Add(Kind::kDisconnected, callsign, {}); }
  void SessionTimedOut(const char* callsign) override { Add(Kind::kTimedOut, callsign, {}); }
  void StationRefused(const RefusalEvent& event) override {
    refusals_.push_back({event.reason, event.callsign, event.origin, event.detail});
  }

  struct Refused {
    Refusal reason;
    std::string callsign;
    std::string origin;
    std::string detail;
  };
  const std::vector<Refused>& refusals() const { return refusals_; }

  /// The events in order; entries stay where they are while more come.
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<Mark>& marks() const { return marks_; }
  /// The ended transfers only.
  std::vector<TransferEvent> Ended() const {
    std::vector<TransferEvent> ended;
    for (const Entry& entry : entries_) {
      if (entry.kind == Kind::kEnded) ended.push_back(Fixed(entry));
    }
    return ended;
  }

 private:
  void MarkTime(Kind kind) { marks_.push_back(Mark{kind, now ? now() : 0}); }
  void Add(Kind kind, const char* callsign, const TransferEvent& event) {
    Entry entry{kind, callsign, event, event.name != nullptr ? event.name : "",
                event.reason != nullptr ? event.reason : ""};
    entry.event.name = "";  // the caller's texts do not outlive the call
    entry.event.reason = "";
    entries_.push_back(std::move(entry));
  }
  // The event with its texts pointing at the entry's copies.
  static TransferEvent Fixed(const Entry& entry) {
    TransferEvent event = entry.event;
    event.name = entry.name.c_str();
    event.reason = entry.reason.c_str();
    return event;
  }

  std::vector<Entry> entries_;
  std::vector<Mark> marks_;
  std::vector<Refused> refusals_;
};

}  // namespace korvane::sim
