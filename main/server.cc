// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/server.h"

#include "main/node_registration.h"
#include "config/read_configuration.h"
#include "session/upload_leftovers.h"

namespace korvane {

namespace {

// The areas are held from the start: a directory swapped for a link later
// is never followed.
void HoldAreas(Files& files, const AreaTable& areas) {
  for (const FileArea& area : areas.area) {
    if (area.Active()) files.HoldDirectory(area.path);
  }
}

ServerConfig LoadConfiguration(const Platform& platform, const ProgramDirectory& directory, bool fits,
                               const ServerSetUp& setUp) {
  ServerConfig config;
  if (setUp.given != nullptr) {
    config = *setUp.given;
  } else if (fits) {
    ReadConfiguration(platform.files, directory.text, config, platform.configurationCheck);
  }
  HoldAreas(platform.files, config.areas);
  config.yapp = setUp.yapp;
  return config;
}

}  // namespace

int RunServer(const Platform& platform, const char* programPath, const YappSettings& yapp,
              const StationPolicy* policy) {
  ServerSetUp setUp;
  setUp.yapp = yapp;
  setUp.policy = policy;
  return RunServer(platform, programPath, setUp);
}

int RunServer(const Platform& platform, const char* programPath, const ServerSetUp& setUp) {
  Server server(platform, programPath, setUp);
  return server.Run();
}

Server::Server(const Platform& platform, const char* programPath, const ServerSetUp& setUp)
    : platform_(platform),
      reload_(setUp.reload),
      directoryFits_(TakeProgramDirectory(programPath, programDirectory_)),
      config_(LoadConfiguration(platform, programDirectory_, directoryFits_, setUp)),
      link_(platform.node, platform.keyboard, platform.screen),
      session_(platform_, link_, config_, programDirectory_.text, setUp.policy) {
  link_.SetPortNumber(config_.portNumber);
}

int Server::Run() {
  if (!directoryFits_) {
    Say(kDirectoryTooLong);
    return 1;
  }
  platform_.screen.Clear();
  RemoveLeftUploads(platform_.files, config_.areas);
  RemoveExpiredUploads(platform_.files, config_.areas, config_.yapp.keepPartialHours);
  lastSweepTicks_ = platform_.clock.Ticks();
  link_.linkLost = false;
  // Nothing is registered yet, so a missing node needs no withdrawal.
  if (!CheckNode(platform_.node, platform_.screen, config_.portNumber)) return 1;
  RegisterApplication(link_, config_.portNumber, config_.applNumber);
  ServiceLoop();
  // Alt-X leaves the loop before its reset, so a flag set in the last session would still stand
  // here.
  link_.linkLost = false;
  DeregisterApplication(link_, config_.portNumber);
  platform_.screen.Clear();
  return 0;
}

// Whether a session starts is the node's answer alone: a station it still
// reports after its session gets a new one.
void Server::ServiceLoop() {
  for (;;) {
    // Alt-X stops the server only here; any other key is dropped.
    if (link_.ReadLocalKey() == kKeyAltX) return;
    link_.linkLost = false;
    // Before the node is asked: a station waiting already meets the new one.
    ReloadIfAsked();
    char station[kStationCallMax + 1];
    if (link_.QueryStation(station, config_.portNumber) != 0) session_.RunSession(station);
    SweepHourly();
    platform_.multitasker.Yield();
  }
}

void Server::SweepHourly() {
  const uint32_t now = platform_.clock.Ticks();
  // Unsigned subtraction holds across a wrap of the count: from 0xFFFFFFF0 to 0x10 is 32 ticks.
  if (now - lastSweepTicks_ < kTicksPerHour) return;
  lastSweepTicks_ = now;
  RemoveExpiredUploads(platform_.files, config_.areas, config_.yapp.keepPartialHours);
}

// The session holds the configuration by reference: it changes only here,
// between stations.
void Server::ReloadIfAsked() {
  if (reload_ == nullptr || !reload_->Requested()) return;
  ServerConfig fresh = config_;
  if (!reload_->Reload(fresh)) return;
  config_ = fresh;
  // The areas as they are now, which may be other directories.
  platform_.files.ReleaseDirectories();
  HoldAreas(platform_.files, config_.areas);
}

void Server::Say(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) platform_.screen.Put(static_cast<uint8_t>(*p));
}

}  // namespace korvane
