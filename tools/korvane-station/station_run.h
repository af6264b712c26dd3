// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/korvane-station/station_command.h"
#include "tools/korvane-station/tcp_link.h"

namespace korvane::station {

/// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;     // bad options or commands
constexpr int kExitLink = 2;      // no connection, no welcome, no prompt, connection lost
constexpr int kExitRefused = 3;   // the server answered a command with a failure text
constexpr int kExitTransfer = 4;  // a YAPP transfer failed

struct StationOptions {
  std::string address;  // HOST:PORT
  std::string callsign;
  std::vector<StationCommand> commands;
  std::string dir = ".";               // where downloads go
  std::optional<std::string> prompt;   // else learnt from the welcome
  int timeoutMs = 30000;               // longest silence while an answer is due
  bool raw = false;                    // print the server's bytes unchanged
  int packetDelayMs = 0;               // pause between uploaded data packets
  std::optional<uint64_t> cancelAfter; // cancel a transfer after this many data bytes
  bool yappC = false;                  // checksums on dated downloads, the date field on uploads
  bool resume = false;                 // resume downloads into the local file, follow resume answers
};

/// One run of the station: connect, log in, carry out the commands.
class StationRun {
 public:
  StationRun(StationOptions options, std::FILE* out, std::FILE* err)
      : options_(std::move(options)), out_(out), err_(err) {}

  /// Gives the tool's exit code.
  int Run();

 private:
  int Login();
  int Execute(const StationCommand& command);
  int Command(const StationCommand& command);
  int Get(const StationCommand& command);
  int Put(const StationCommand& command);
  int Bye();
  int Pause(int ms);

  int AwaitPrompt(std::string& reply, const std::string& during);
  int AwaitTransferStart(std::string_view startMark, const StationCommand& command);
  bool Send(std::string_view bytes, std::string& error);
  TcpLink::Read Receive(std::string& into, int timeoutMs);
  void ShowNew();
  void ShowText(std::string_view text);
  void TakeText(std::string_view leftover);
  int Fail(int code, const std::string& message);
  void Note(const std::string& message);
  std::string DownloadPath(const StationCommand& command, std::string_view headerName) const;

  StationOptions options_;
  std::FILE* out_;
  std::FILE* err_;
  TcpLink link_;
  std::string prompt_;
  std::string inbox_;    // text received and not yet taken by a reply
  size_t printed_ = 0;   // how much of inbox_ has been shown
};

/// The last component of a name the server gave, fit to be a local file
/// name; empty when nothing usable is left.
std::string SafeLocalName(std::string_view name);

}  // namespace korvane::station
