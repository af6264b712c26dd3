// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/fake_agw/agw_station_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace korvane::testing {

// Carries bytes both ways between TCP station programs and the AGW client of the fake TNC. One
// thread runs the poll loop: it accepts programs, turns their bytes into Connect, Data and
// Disconnect calls on the TNC, and writes out what is queued for them. The other direction starts
// on the TNC's thread, where the hook only queues bytes or a close flag under mutex_ and wakes the
// loop through a pipe. The hook goes in before the loop's thread starts and has to come out before
// the bridge is torn down.
AgwStationBridge::AgwStationBridge(FakeAgwTnc& tnc, std::string ownCall, uint8_t radioPort, size_t frameSize)
    : tnc_(tnc), own_(std::move(ownCall)), radioPort_(radioPort), frameSize_(frameSize) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 4) != 0) {
    std::fprintf(stderr, "station bridge: cannot listen: %s\n", std::strerror(errno));
    std::abort();
  }
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  tnc_.OnFrame([this](const AgwFrame& frame) { FromTnc(frame); });
  thread_ = std::thread([this] { Run(); });
}

AgwStationBridge::~AgwStationBridge() {
  // The hook comes out first: OnFrame returns only when a running FromTnc has finished, so none
  // can touch the bridge later. mutex_ must be free here, as FromTnc needs it to finish.
  tnc_.OnFrame(nullptr);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake();
  thread_.join();
  for (const Station& station : stations_) close(station.fd);
  close(listenFd_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string AgwStationBridge::Address() const { return "127.0.0.1:" + std::to_string(port_); }

int AgwStationBridge::Stations() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void AgwStationBridge::Wake() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

// On the fake's thread: frames of the AGW client for a station.
void AgwStationBridge::FromTnc(const AgwFrame& frame) {
  std::lock_guard lock(mutex_);
  if (frame.callFrom != own_) return;
  for (Station& station : stations_) {
    // A program that has not named itself has an empty remote and is passed over, or a frame with
    // no callTo would match it.
    if (station.remote.empty() || station.remote != frame.callTo) continue;
    if (frame.kind == agw_kind::kData) station.toStation += frame.data;
    if (frame.kind == agw_kind::kDisconnect) station.closeStation = true;
    Wake();
    return;
  }
}

void AgwStationBridge::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    fds = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      for (const Station& station : stations_) {
        // POLLOUT only while bytes wait: an idle socket is writable, and poll would then return at
        // once every round.
        fds.push_back({station.fd, static_cast<short>(POLLIN | (station.toStation.empty() ? 0 : POLLOUT)), 0});
      }
    }
    poll(fds.data(), fds.size(), -1);
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    // The stations before a new one, so one that has gone is off the air
    // before the next arrives. Only this thread adds stations: the list
    // still starts with the ones polled.
    auto station = stations_.begin();
    for (size_t i = 2; i < fds.size(); ++i) {
      // Taken before EndStation can erase the current entry; the list's other iterators stay good.
      const auto next = std::next(station);
      const bool read = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      if (read && !ReadStation(*station)) {
        EndStation(station, true);
      } else if (!WriteStation(*station)) {
        EndStation(station, false);  // the client's 'd', once what came before it has gone
      }
      station = next;
    }
    if (fds[1].revents & POLLIN) Accept();
  }
}

void AgwStationBridge::Accept() {
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::lock_guard lock(mutex_);
  stations_.push_back({});
  stations_.back().fd = fd;
}

bool AgwStationBridge::ReadStation(Station& station) {
  char buffer[4096];
  const ssize_t n = recv(station.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  if (n < 0) return true;
  std::string bytes(buffer, static_cast<size_t>(n));
  if (station.remote.empty()) {
    // The callsign line first; what follows its CR is the station's first data.
    station.line += bytes;
    // The line may come in pieces, so it is gathered until its CR. From "G4ABC-3\r\nHello!" remote
    // becomes G4ABC-3 and bytes "Hello!".
    const size_t cr = station.line.find('\r');
    if (cr == std::string::npos) return true;
    const std::string remote = station.line.substr(0, cr);
    bytes = station.line.substr(cr + 1);
    if (!bytes.empty() && bytes[0] == '\n') bytes.erase(0, 1);
    {
      std::lock_guard lock(mutex_);
      // On refusal remote stays empty, so EndStation sends no disconnect in the other station's
      // name. An empty callsign is refused too, as it matches this station's own empty remote.
      for (const Station& other : stations_) {
        if (other.remote == remote) return false;  // two stations of one callsign: the TNC could not tell them apart
      }
      station.remote = remote;
      ++connected_;
    }
    // Comes after remote is set, so that the client's first frames back find the station.
    tnc_.Connect(remote, own_, radioPort_);
  }
  // With a frameSize_ of 4, "Hello!" goes as "Hell" and "o!"; frameSize_ must be above zero for
  // the loop to advance.
  for (size_t at = 0; at < bytes.size(); at += frameSize_) {
    tnc_.Data(station.remote, own_, bytes.substr(at, frameSize_), radioPort_);
  }
  return true;
}

bool AgwStationBridge::WriteStation(Station& station) {
  std::lock_guard lock(mutex_);
  while (!station.toStation.empty()) {
    const ssize_t n =
        send(station.fd, station.toStation.data(), station.toStation.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    station.toStation.erase(0, static_cast<size_t>(n));
  }
  return !(station.closeStation && station.toStation.empty());
}

void AgwStationBridge::EndStation(std::list<Station>::iterator station, bool tellTnc) {
  const std::string remote = station->remote;
  close(station->fd);
  {
    std::lock_guard lock(mutex_);
    // The callsign is off the list before the client hears of the disconnect, so it can be used
    // again at once.
    stations_.erase(station);
  }
  if (tellTnc && !remote.empty()) tnc_.Disconnect(remote, own_, radioPort_);
}

}  // namespace korvane::testing
