// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>

#include "platform/screen.h"
#include "platform/transfer_log.h"

namespace korvane {

/// A transfer log that also tells the status page: every event goes on to
/// the log it wraps first, then to whichever of the feeds is set.
class FeedingTransferLog final : public TransferLog {
 public:
  struct Feeds {
    std::function<void(const char* callsign)> connected;
    std::function<void(const TransferEvent& event)> ended;
    std::function<void()> disconnected;
  };

  FeedingTransferLog(TransferLog& log, Feeds feeds) : log_(log), feeds_(std::move(feeds)) {}

  void StationConnected(const char* callsign) override {
    log_.StationConnected(callsign);
    if (feeds_.connected) feeds_.connected(callsign);
  }
  void TransferStarted(const TransferEvent& event) override { log_.TransferStarted(event); }
  void FirstPacket() override { log_.FirstPacket(); }
  void LastAnswer() override { log_.LastAnswer(); }
  void TransferEnded(const TransferEvent& event) override {
    log_.TransferEnded(event);
    if (feeds_.ended) feeds_.ended(event);
  }
  void StationDisconnected(const char* callsign) override {
    log_.StationDisconnected(callsign);
    if (feeds_.disconnected) feeds_.disconnected();
  }
  void StationRefused(const RefusalEvent& event) override { log_.StationRefused(event); }
  void SessionTimedOut(const char* callsign) override { log_.SessionTimedOut(callsign); }

 private:
  TransferLog& log_;
  Feeds feeds_;
};

/// Two screens as one: the console, and the reader of the grid that tells
/// the status page what the station is doing.
class TwoScreens final : public Screen {
 public:
  TwoScreens(Screen& first, Screen& second) : first_(first), second_(second) {}

  void Put(uint8_t byte) override {
    first_.Put(byte);
    second_.Put(byte);
  }
  void Clear() override {
    first_.Clear();
    second_.Clear();
  }
  void SetCursor(int column, int row) override {
    first_.SetCursor(column, row);
    second_.SetCursor(column, row);
  }
  void WindowBegins() override {
    first_.WindowBegins();
    second_.WindowBegins();
  }

 private:
  Screen& first_;
  Screen& second_;
};

}  // namespace korvane
