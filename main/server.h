// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "link/link.h"
#include "config/program_directory.h"
#include "config/server_config.h"
#include "platform/platform.h"
#include "session/session.h"

namespace korvane {

/// Runs the whole server on a platform: reads korvane.cfg from the program's
/// directory (taken from programPath, the full path of the running program),
/// checks for the node, registers, serves stations until Alt-X, withdraws.
/// Gives the program's exit code: 0 after Alt-X, 1 when the node is missing.
/// yapp comes from the program's own configuration beside korvane.cfg.
/// A reload of the configuration asked for from outside (SIGHUP); the
/// server carries it out between stations.
class ServerReload {
 public:
  virtual ~ServerReload() = default;
  /// True once for each request.
  virtual bool Requested() = 0;
  /// The configuration read anew into config for the next station; false,
  /// config as it was, once a fault has been told.
  virtual bool Reload(ServerConfig& config) = 0;
};

/// How a server is set up beyond its platform; none of it is needed.
struct ServerSetUp {
  YappSettings yapp;
  /// What each station may do; none: everything.
  const StationPolicy* policy = nullptr;
  /// Asked between stations; none: the configuration is read once.
  ServerReload* reload = nullptr;
  /// The configuration a station dispatcher read for its station's process:
  /// korvane.cfg is then not read again. Its YAPP settings are yapp's.
  const ServerConfig* given = nullptr;
};

/// policy: what each station may do (none: everything).
int RunServer(const Platform& platform, const char* programPath, const YappSettings& yapp = {},
              const StationPolicy* policy = nullptr);
int RunServer(const Platform& platform, const char* programPath, const ServerSetUp& setUp);

/// What the screen shows when the program's directory is too long to use.
constexpr char kDirectoryTooLong[] = "Program directory path too long";

/// The server's whole state; everything the original kept in globals lives
/// here, so each test can build a fresh one. The configuration is read as
/// the server is built, so every member after config_ may take its settings
/// in its constructor.
class Server {
 public:
  Server(const Platform& platform, const char* programPath, const ServerSetUp& setUp = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// The rest of the start-up, the service loop and the shutdown; gives the
  /// exit code.
  int Run();

 private:
  /// Waits for stations and serves each until Alt-X in the idle loop.
  void ServiceLoop();
  void Say(const char* text);
  /// Once an hour between stations, broken uploads' data past their time go.
  void SweepHourly();
  /// A reload asked for takes effect for the next station.
  void ReloadIfAsked();

  Platform platform_;
  ServerReload* reload_;
  ProgramDirectory programDirectory_;
  bool directoryFits_;
  ServerConfig config_;
  Link link_;
  Session session_;
  uint32_t lastSweepTicks_ = 0;
};

/// The tick clock's ticks in an hour (1193182 / 65536 a second).
constexpr uint32_t kTicksPerHour = 65543;

}  // namespace korvane
