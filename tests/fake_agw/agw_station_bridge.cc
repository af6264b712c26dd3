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

namespace korvane::testing {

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
  tnc_.OnFrame(nullptr);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake();
  thread_.join();
  if (stationFd_ >= 0) close(stationFd_);
  close(listenFd_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string AgwStationBridge::Address() const { return "127.0.0.1:" + std::to_string(port_); }

int AgwStationBridge::Stations() const {
  std::lock_guard lock(mutex_);
  return stations_;
}

void AgwStationBridge::Wake() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

// On the fake's thread: frames of the AGW client for the station.
void AgwStationBridge::FromTnc(const AgwFrame& frame) {
  std::lock_guard lock(mutex_);
  if (remote_.empty() || frame.callFrom != own_ || frame.callTo != remote_) return;
  if (frame.kind == agw_kind::kData) toStation_ += frame.data;
  if (frame.kind == agw_kind::kDisconnect) closeStation_ = true;
  Wake();
}

void AgwStationBridge::Run() {
  for (;;) {
    bool writing;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      writing = !toStation_.empty();
    }
    pollfd fds[3] = {{wake_[0], POLLIN, 0},
                     {stationFd_ < 0 ? listenFd_ : -1, POLLIN, 0},
                     {stationFd_, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0}};
    poll(fds, 3, -1);
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) Accept();
    if (stationFd_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) ReadStation();
    if (stationFd_ < 0) continue;
    std::unique_lock lock(mutex_);
    while (!toStation_.empty()) {
      const ssize_t n = send(stationFd_, toStation_.data(), toStation_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      toStation_.erase(0, static_cast<size_t>(n));
    }
    // The client's 'd' ends the station once what came before it has gone.
    if (closeStation_ && toStation_.empty()) {
      lock.unlock();
      EndStation(false);
    }
  }
}

void AgwStationBridge::Accept() {
  stationFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  line_.clear();
  std::lock_guard lock(mutex_);
  remote_.clear();
  toStation_.clear();
  closeStation_ = false;
}

void AgwStationBridge::ReadStation() {
  char buffer[4096];
  const ssize_t n = recv(stationFd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    EndStation(true);
    return;
  }
  if (n < 0) return;
  std::string bytes(buffer, static_cast<size_t>(n));
  std::string remote;
  {
    std::lock_guard lock(mutex_);
    remote = remote_;
  }
  if (remote.empty()) {
    // The callsign line first; what follows its CR is the station's first data.
    line_ += bytes;
    const size_t cr = line_.find('\r');
    if (cr == std::string::npos) return;
    remote = line_.substr(0, cr);
    bytes = line_.substr(cr + 1);
    if (!bytes.empty() && bytes[0] == '\n') bytes.erase(0, 1);
    {
      std::lock_guard lock(mutex_);
      remote_ = remote;
      ++stations_;
    }
    tnc_.Connect(remote, own_, radioPort_);
  }
  for (size_t at = 0; at < bytes.size(); at += frameSize_) {
    tnc_.Data(remote, own_, bytes.substr(at, frameSize_), radioPort_);
  }
}

void AgwStationBridge::EndStation(bool tellTnc) {
  std::string remote;
  {
    std::lock_guard lock(mutex_);
    remote.swap(remote_);
    toStation_.clear();
    closeStation_ = false;
  }
  if (tellTnc && !remote.empty()) tnc_.Disconnect(remote, own_, radioPort_);
  close(stationFd_);
  stationFd_ = -1;
}

}  // namespace korvane::testing
