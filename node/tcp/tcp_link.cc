// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/tcp/tcp_link.h"

#include "node/station_rules.h"
#include "platform/posix/listen_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace korvane {

namespace {

// What the log says of the link's own refusals.
constexpr const char* kEveryPlaceTaken = "every station's place is taken";
constexpr const char* kNoApplication = "no application registered (no usable korvane.cfg)";

constexpr size_t kReadChunk = 4096;
constexpr int64_t kAcceptPauseMs = 1000;
/// At the end, how long bytes that do not move are still given.
constexpr int64_t kFinishStallMs = 250;
constexpr int kSendBuffer = 64 * 1024;

std::string Endpoint(const TcpLinkOptions& options) {
  const bool v6 = options.host.find(':') != std::string::npos;
  return (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
}

}  // namespace

TcpLink::TcpLink(TcpLinkOptions options, NowMs now) : options_(std::move(options)), now_(std::move(now)) {}

TcpLink::~TcpLink() {
  for (auto& connection : connections_) {
    if (connection->fd >= 0) ::close(connection->fd);
  }
  for (const HandedStation& station : handed_) ::close(station.fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool TcpLink::Start(std::string& error) {
  std::string reason;
  uint16_t bound = 0;
  const int fd = ListenOnTcp(options_.host, options_.port, bound, reason);
  if (fd < 0) {
    error = "cannot listen on " + Endpoint(options_) + ": " + reason;
    return false;
  }
  listeningPort_ = bound;
  listenFd_ = fd;
  return true;
}

void TcpLink::Service() { ServiceWith(nullptr, 0); }

void TcpLink::ServiceReady(const pollfd* ready, size_t count) {
  // Never a null ready list here: an empty one says nothing is ready.
  static const pollfd kNone{};
  ServiceWith(count == 0 ? &kNone : ready, count);
}

void TcpLink::ServiceWith(const pollfd* ready, size_t count) {
  // Without a report (ready null) every descriptor is tried; with one, only
  // the ready ones, and the others only have their time limits kept.
  const auto isReady = [&](int fd) {
    if (ready == nullptr) return true;
    for (size_t i = 0; i < count; ++i) {
      if (ready[i].fd == fd) return ready[i].revents != 0;
    }
    return false;
  };
  if (listenFd_ >= 0 && isReady(listenFd_)) AcceptAll();
  // Index loop: serving one connection may add none, but may mark any dead.
  for (size_t i = 0; i < connections_.size(); ++i) {
    Connection& connection = *connections_[i];
    if (connection.dead) continue;
    // One sent away shuts its side as soon as its text is out, ready or not.
    const bool toShut = connection.phase == Phase::kClosing && connection.out.empty() && !connection.shutWrite;
    if (!toShut && !isReady(connection.fd)) {
      KeepTimeLimits(connection);
      continue;
    }
    switch (connection.phase) {
      case Phase::kLogin:
        ServiceLogin(connection);
        break;
      case Phase::kStation:
        ServiceStation(connection);
        break;
      case Phase::kClosing:
        ServiceClosing(connection);
        break;
    }
  }
  CloseDead();
}

void TcpLink::KeepTimeLimits(Connection& connection) {
  const int64_t now = now_();
  switch (connection.phase) {
    case Phase::kLogin:
      if (now >= connection.deadline) SendAway(connection, kLoginTimeoutText);
      break;
    case Phase::kStation:
      if (!connection.out.empty() && now - connection.lastProgressMs >= options_.stallTimeoutMs) Lose();
      break;
    case Phase::kClosing:
      if (now >= connection.deadline) connection.dead = true;
      break;
  }
}

int64_t TcpLink::DueMs() const {
  int64_t due = kNeverDue;
  if (listenFd_ >= 0 && acceptPausedUntil_ > 0) due = acceptPausedUntil_;
  for (const auto& connection : connections_) {
    switch (connection->phase) {
      case Phase::kLogin:
        due = std::min(due, connection->deadline);
        break;
      case Phase::kClosing:
        // Its text is out: its side is to be shut now.
        if (connection->out.empty() && !connection->shutWrite && !connection->dead) return 0;
        due = std::min(due, connection->deadline);
        break;
      case Phase::kStation:
        if (!connection->out.empty()) due = std::min(due, connection->lastProgressMs + options_.stallTimeoutMs);
        break;
    }
  }
  return due;
}

namespace {

// "ADDRESS:PORT", IPv6 in brackets; empty for anything else.
std::string PeerText(const sockaddr_storage& peer) {
  char host[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    if (::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host) == nullptr) return std::string();
    port = ntohs(v4.sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    if (::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host) == nullptr) return std::string();
    port = ntohs(v6.sin6_port);
    // Appended: a literal before a temporary string makes GCC 12 warn falsely at -O3.
    return std::string("[").append(host).append("]:").append(std::to_string(port));
  }
  return std::string();
}

}  // namespace

void TcpLink::AcceptAll() {
  if (listenFd_ < 0) return;
  if (acceptPausedUntil_ > 0) {
    if (now_() < acceptPausedUntil_) return;
    acceptPausedUntil_ = 0;
  }
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the listener would stay ready and the wait
      // would spin, so look again only a little later.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptPausedUntil_ = now_() + kAcceptPauseMs;
      }
      return;
    }
    if (!AddressMayConnect(peer)) {
      ::close(fd);
      continue;
    }
    // Every slot serves: told so at once, as it would be once it gave its
    // callsign; beyond the bound of those sent away, not even that.
    const bool busy = station_ != nullptr || admission_ == Admission::kBusy || AllServed();
    if (busy && Others() >= options_.maxConnections) {
      ::close(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A bounded kernel buffer: the server runs at most this far ahead of
    // what the station takes, as on a radio link, and the stall limit and
    // a stop act on what it has not yet been sent.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->peer = PeerText(peer);
    connection->address = AddressText(peer);
    if (!busy) MakeRoomForLogin(connection->address);
    Connection& added = *connection;
    connections_.push_back(std::move(connection));
    if (busy) {
      // Told in the log too; before any callsign, a line a minute per address.
      if (gate_ != nullptr && busyLogged_.LogDue(added.address, now_())) {
        gate_->Refused(Refusal::kBusy, "", added.peer, kEveryPlaceTaken);
      }
      SendAway(added, kBusyText);
      continue;
    }
    added.phase = Phase::kLogin;
    added.deadline = now_() + options_.loginTimeoutMs;
    added.out = kLoginPrompt;
    SendOut(added);
  }
}

bool TcpLink::AddressMayConnect(const sockaddr_storage& peer) {
  const AddressRules& rules = options_.addressRules;
  const std::string address = AddressText(peer);
  const int64_t now = now_();
  Refusal reason;
  std::string detail;
  if (!rules.allowFrom.Empty() && !rules.allowFrom.Matches(peer)) {
    reason = Refusal::kAddressRefused;
    detail = "not in allow-from";
  } else if (rules.connectLimit > 0 && !connects_.Allow(address, rules.connectLimit, now)) {
    reason = Refusal::kTooManyConnections;
    detail = "more than " + std::to_string(rules.connectLimit) + " a minute (connect-limit)";
  } else {
    return true;
  }
  // A flood from one address is one line a minute, not one a connection.
  if (gate_ != nullptr && connects_.LogDue(address, now)) gate_->Refused(reason, "", PeerText(peer), detail);
  return false;
}

size_t TcpLink::Others() const {
  return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
    return !c->dead && c->phase != Phase::kLogin;
  }));
}

void TcpLink::MakeRoomForLogin(const std::string& address) {
  Connection* oldest = nullptr;
  Connection* oldestHere = nullptr;
  size_t logins = 0, here = 0;
  // Connections stand in the order they came.
  for (const auto& connection : connections_) {
    if (connection->dead || connection->phase != Phase::kLogin) continue;
    ++logins;
    if (oldest == nullptr) oldest = connection.get();
    if (connection->address != address) continue;
    ++here;
    if (oldestHere == nullptr) oldestHere = connection.get();
  }
  if (here >= options_.maxLoginsPerAddress && oldestHere != nullptr) {
    SendAway(*oldestHere, kLoginTimeoutText);
  } else if (logins >= options_.maxLogins && oldest != nullptr) {
    SendAway(*oldest, kLoginTimeoutText);
  }
}

void TcpLink::ServiceLogin(Connection& connection) {
  if (!SendOut(connection)) return;
  uint8_t bytes[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(connection.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      connection.dead = true;
      return;
    }
    const auto size = static_cast<size_t>(n);
    const size_t used = connection.login.Feed(bytes, size);
    if (connection.login.state() == LoginLine::State::kDone) {
      Admit(connection, bytes + used, size - used);
      return;
    }
    if (connection.login.state() == LoginLine::State::kBad) {
      SendAway(connection, kBadCallsignText);
      return;
    }
  }
  if (now_() >= connection.deadline) SendAway(connection, kLoginTimeoutText);
}

bool TcpLink::AllServed() const {
  return options_.handOverStations > 0 && served_ + handed_.size() >= options_.handOverStations;
}

void TcpLink::Admit(Connection& connection, const uint8_t* rest, size_t restSize) {
  const StationGate::Verdict verdict =
      gate_ != nullptr ? gate_->Admit(connection.login.call(), connection.peer) : StationGate::Verdict::kServe;
  if (verdict == StationGate::Verdict::kDenied) {
    SendAway(connection, kDeniedText);
    return;
  }
  const StationCall& call = connection.login.call();
  const std::string callsign = call.ssid == 0 ? call.base : call.base + "-" + std::to_string(call.ssid);
  if (station_ != nullptr || admission_ == Admission::kBusy || AllServed() || verdict == StationGate::Verdict::kBusy) {
    // The gate has told of its own refusal (max-per-call).
    if (gate_ != nullptr && verdict != StationGate::Verdict::kBusy) {
      gate_->Refused(Refusal::kBusy, callsign, connection.peer, kEveryPlaceTaken);
    }
    SendAway(connection, kBusyText);
    return;
  }
  if (admission_ != Admission::kOpen) {
    if (gate_ != nullptr) gate_->Refused(Refusal::kNotAccepting, callsign, connection.peer, kNoApplication);
    SendAway(connection, kClosedText);
    return;
  }
  if (options_.handOverStations > 0) {
    HandOver(connection, rest, restSize);
    return;
  }
  connection.phase = Phase::kStation;
  connection.lastProgressMs = now_();
  station_ = &connection;
  arrived_ = true;
  arrival_ = connection.login.call();
  arrivalOrigin_ = connection.peer;
  input_.Reset(connection.login.EndedWithCr());
  input_.Take(rest, restSize);
}

void TcpLink::HandOver(Connection& connection, const uint8_t* rest, size_t restSize) {
  StationInput input(options_.receiveLimit, options_.dropLfAfterCr);
  input.Reset(connection.login.EndedWithCr());
  input.Take(rest, restSize);
  HandedStation station;
  station.fd = std::exchange(connection.fd, -1);
  station.call = connection.login.call();
  station.peer = connection.peer;
  station.firstBytes = input.TakeAll();
  station.dropFirstLf = input.DropFirstLf();
  station.afterCr = input.AfterCr();
  handed_.push_back(std::move(station));
  connection.dead = true;
}

bool TcpLink::TakeHandOver(HandedStation& station) {
  if (handed_.empty()) return false;
  station = std::move(handed_.front());
  handed_.erase(handed_.begin());
  return true;
}

void TcpLink::ServiceStation(Connection& connection) {
  if (!SendOut(connection)) {
    Lose();
    return;
  }
  if (!connection.out.empty() && now_() - connection.lastProgressMs >= options_.stallTimeoutMs) {
    Lose();
    return;
  }
  ReceiveFrom(connection);
}

void TcpLink::ReceiveFrom(Connection& connection) {
  uint8_t bytes[kReadChunk];
  while (input_.Room() > 0) {
    const size_t room = std::min(kReadChunk, input_.Room());
    const ssize_t n = ::recv(connection.fd, bytes, room, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // The station closed its side or the connection broke: it is gone.
      Lose();
      return;
    }
    input_.Take(bytes, static_cast<size_t>(n));
  }
}

void TcpLink::Lose() {
  if (station_ == nullptr) return;
  Connection& connection = *station_;
  station_ = nullptr;
  connection.out.clear();
  if (connection.dead) return;
  connection.phase = Phase::kClosing;
  connection.deadline = now_() + options_.closeTimeoutMs;
}

void TcpLink::SendAway(Connection& connection, const char* text) {
  // Each one sent away holds a descriptor until it closes or the close
  // timeout ends it: beyond their bound one goes without a word.
  if (connection.phase != Phase::kClosing && Others() >= options_.maxConnections) {
    connection.dead = true;
    return;
  }
  connection.out += text;
  connection.phase = Phase::kClosing;
  connection.deadline = now_() + options_.closeTimeoutMs;
  SendOut(connection);
}

void TcpLink::ServiceClosing(Connection& connection) {
  if (!SendOut(connection) || now_() >= connection.deadline) {
    connection.dead = true;
    return;
  }
  if (!connection.out.empty()) return;
  if (!connection.shutWrite) {
    // Our side ends first; reading on until the station's end keeps the
    // kernel from resetting the connection over unread bytes, which could
    // destroy the last text before the station has read it.
    ::shutdown(connection.fd, SHUT_WR);
    connection.shutWrite = true;
  }
  uint8_t bytes[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(connection.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      connection.dead = true;
      return;
    }
  }
}

bool TcpLink::SendOut(Connection& connection) {
  size_t sent = 0;
  while (sent < connection.out.size()) {
    const ssize_t n = ::send(connection.fd, connection.out.data() + sent, connection.out.size() - sent,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      connection.out.clear();
      connection.dead = true;
      return false;
    }
    sent += static_cast<size_t>(n);
    connection.lastProgressMs = now_();
  }
  connection.out.erase(0, sent);
  return true;
}

void TcpLink::CloseDead() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->dead) {
      if (station_ == it->get()) station_ = nullptr;
      if ((*it)->fd >= 0) ::close((*it)->fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void TcpLink::AddPollFds(std::vector<pollfd>& fds) {
  if (listenFd_ >= 0 && (acceptPausedUntil_ == 0 || now_() >= acceptPausedUntil_)) {
    fds.push_back(pollfd{listenFd_, POLLIN, 0});
  }
  for (const auto& connection : connections_) {
    short events = connection->out.empty() ? 0 : POLLOUT;
    const bool roomToRead = input_.Room() > 0;
    if (connection->phase != Phase::kStation || roomToRead) events |= POLLIN;
    if (events != 0) fds.push_back(pollfd{connection->fd, events, 0});
  }
}

bool TcpLink::TakeArrival(StationCall& call) {
  if (!arrived_) return false;
  arrived_ = false;
  call = arrival_;
  return true;
}

size_t TcpLink::Read(uint8_t* data, size_t size) { return input_.Read(data, size); }

bool TcpLink::Writable() const { return station_ == nullptr || station_->out.size() < options_.sendLimit; }

void TcpLink::Write(const uint8_t* data, size_t size) {
  if (station_ == nullptr) return;
  station_->out.append(reinterpret_cast<const char*>(data), size);
  // A server that goes on producing gets its packets out a batch a send;
  // the station sees the same bytes either way. Such a server may not wait
  // for long (a download at full speed): the station's bytes, its cancel
  // above all, are taken as each batch goes, so it is heard within a batch.
  if (station_->out.size() >= options_.sendBatch) {
    ReceiveFrom(*station_);
    Push();
  }
}

void TcpLink::Push() {
  if (station_ != nullptr && !station_->out.empty() && !SendOut(*station_)) Lose();
}

void TcpLink::Disconnect() {
  if (station_ == nullptr) return;
  Connection& connection = *station_;
  station_ = nullptr;
  input_.Reset(false);
  connection.phase = Phase::kClosing;
  connection.deadline = now_() + options_.closeTimeoutMs;
  SendOut(connection);
}

void TcpLink::Finish(int timeoutMs) {
  Disconnect();
  for (auto& connection : connections_) {
    if (connection->phase == Phase::kLogin) SendAway(*connection, kClosedText);
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
  // The last bytes get their time to leave; the stations' own ends are not
  // awaited, nor a station that takes nothing more: one that stopped reading
  // would otherwise hold the end of the program for the whole time. The real
  // clock bounds the wait.
  const int64_t end = MonotonicMs() + timeoutMs;
  auto sending = [this] {
    return std::any_of(connections_.begin(), connections_.end(),
                       [](const auto& c) { return !c->dead && !(c->out.empty() && c->shutWrite); });
  };
  auto left = [this] {
    size_t bytes = 0;
    for (const auto& c : connections_) bytes += c->dead ? 0 : c->out.size();
    return bytes;
  };
  size_t lastLeft = left();
  int64_t lastProgress = MonotonicMs();
  while (sending() && MonotonicMs() < end && MonotonicMs() - lastProgress < kFinishStallMs) {
    std::vector<pollfd> fds;
    AddPollFds(fds);
    ::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(end - MonotonicMs(), 50)));
    Service();
    if (left() != lastLeft) {
      lastLeft = left();
      lastProgress = MonotonicMs();
    }
  }
  for (auto& connection : connections_) {
    // Unread bytes at close would make the kernel reset the connection,
    // which can destroy what the station has not read yet.
    uint8_t bytes[kReadChunk];
    if (connection->fd < 0) continue;
    while (::recv(connection->fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
    }
    ::close(connection->fd);
  }
  connections_.clear();
}

}  // namespace korvane
