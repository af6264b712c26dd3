// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/radio/agw_client_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvane::testing {
namespace {

constexpr int kPollIntervalMs = 200;

// The steady clock does not jump when the system time is set. Its values are good for differences
// alone, as in nextPollMs_.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

// The socket listens and port_ is set before the thread starts. Run can therefore use both at
// once, and Address() can read port_ without the lock because it does not change afterwards.
AgwClientBridge::AgwClientBridge(uint16_t agwPort, std::string serverCall, size_t frameSize)
    : agwPort_(agwPort), server_(std::move(serverCall)), frameSize_(frameSize) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 1) != 0) {
    std::fprintf(stderr, "AGW client bridge: cannot listen: %s\n", std::strerror(errno));
    std::abort();
  }
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

AgwClientBridge::~AgwClientBridge() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The byte makes the wake pipe readable and ends a poll in progress, so Run sees stop_ without
  // waiting for the timeout. The descriptors are closed after the join because the thread uses
  // them until then.
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  thread_.join();
  CloseProgram();
  if (tncFd_ >= 0) close(tncFd_);
  close(listenFd_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string AgwClientBridge::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string AgwClientBridge::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void AgwClientBridge::Note(const std::string& line) {
  std::lock_guard lock(mutex_);
  log_ += line + "\n";
}

void AgwClientBridge::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    // Program bytes are read only while the window has room.
    const bool takeProgram = programFd_ >= 0 && (own_.empty() || (linked_ && outstanding_ < kMaxOutstanding));
    // poll skips entries with a negative descriptor. The listener is watched while no program is
    // connected, so a second one waits in the backlog.
    pollfd fds[4] = {{wake_[0], POLLIN, 0},
                     {programFd_ < 0 ? listenFd_ : -1, POLLIN, 0},
                     {takeProgram ? programFd_ : -1, POLLIN, 0},
                     {tncFd_, POLLIN, 0}};
    // The timeout lets the check for a due query below run even when no bytes arrive.
    poll(fds, 4, 50);
    if (fds[1].revents & POLLIN) Accept();
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) FromProgram();
    if (fds[3].fd >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) FromTnc();
    // One query is in flight at a time: polling_ holds back the next until the TNC has answered.
    if (linked_ && outstanding_ > 0 && !polling_ && NowMs() >= nextPollMs_) {
      SendFrame({0, agw_kind::kOutstanding, 0, own_, server_, ""});
      polling_ = true;
    }
  }
}

void AgwClientBridge::Accept() {
  programFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  line_.clear();
  own_.clear();
  Note("program connected");
}

bool AgwClientBridge::ConnectTnc() {
  tncFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(tncFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const sockaddr_in address = Loopback(agwPort_);
  if (connect(tncFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Note(std::string("cannot reach the TNC: ") + std::strerror(errno));
    close(tncFd_);
    tncFd_ = -1;
    return false;
  }
  // Drops a partial frame left from an earlier connection, which would garble the first frame of
  // this one.
  reader_.Clear();
  return true;
}

void AgwClientBridge::FromProgram() {
  char buffer[4096];
  // Once the callsign is known a read takes four frames' worth at most, 512 bytes with a frameSize
  // of 128.
  const size_t room = own_.empty() ? sizeof buffer : std::min(sizeof buffer, frameSize_ * 4);
  const ssize_t n = recv(programFd_, buffer, room, 0);
  if (n <= 0) {
    Note("program closed");
    // Has to come before CloseProgram, which clears own_.
    if (linked_) SendFrame({0, agw_kind::kDisconnect, 0, own_, server_, ""});
    CloseProgram();
    return;
  }
  std::string bytes(buffer, static_cast<size_t>(n));
  if (own_.empty()) {
    line_ += bytes;
    const size_t cr = line_.find('\r');
    // The line may arrive in pieces, so line_ collects them until the CR. From G4ABC CR LF D in
    // one read, own_ becomes G4ABC and D goes on to pending_.
    if (cr == std::string::npos) return;
    own_ = line_.substr(0, cr);
    bytes = line_.substr(cr + 1);
    if (!bytes.empty() && bytes[0] == '\n') bytes.erase(0, 1);
    if (tncFd_ < 0 && !ConnectTnc()) {
      CloseProgram();
      return;
    }
    // The callsign is registered first because the connect request is made in its name.
    SendFrame({0, agw_kind::kRegister, 0, own_, "", ""});
    SendFrame({0, agw_kind::kConnected, 0, own_, server_, ""});
    Note("connecting " + own_ + " to " + server_);
  }
  pending_ += bytes;
  if (linked_) FromProgramPending();
}

void AgwClientBridge::FromTnc() {
  char buffer[8192];
  const ssize_t n = recv(tncFd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    Note("the TNC closed the connection");
    close(tncFd_);
    tncFd_ = -1;
    CloseProgram();
    return;
  }
  // One read may hold several frames or part of one. The reader keeps an incomplete frame until
  // more bytes come.
  reader_.Feed(buffer, static_cast<size_t>(n));
  AgwFrame frame;
  while (reader_.Next(frame) == AgwFrameReader::Result::kFrame) Handle(frame);
}

void AgwClientBridge::Handle(const AgwFrame& frame) {
  // Handled before the sender check below, since callFrom is the registered callsign here and not
  // the server's. An answer without data is noted as -1.
  if (frame.kind == agw_kind::kRegister) {
    Note("registered " + frame.callFrom + ": " + std::to_string(frame.data.empty() ? -1 : frame.data[0]));
    return;
  }
  if (frame.callFrom != server_ && frame.kind != agw_kind::kOutstanding) return;
  switch (frame.kind) {
    case agw_kind::kConnected:
      Note(frame.data.c_str());
      linked_ = true;
      // Sends what the program wrote before the link was up.
      FromProgramPending();
      break;
    case agw_kind::kData:
      if (programFd_ >= 0) send(programFd_, frame.data.data(), frame.data.size(), MSG_NOSIGNAL);
      break;
    case agw_kind::kDisconnect:
      Note(frame.data.c_str());
      linked_ = false;
      CloseProgram();
      break;
    case agw_kind::kOutstanding:
      if (frame.data.size() == 4) {
        // Low byte first: 0x2C 0x01 gives 300. The upper two bytes are not used. The TNC's figure
        // replaces the bridge's own count.
        outstanding_ = static_cast<uint8_t>(frame.data[0]) | static_cast<uint8_t>(frame.data[1]) << 8;
      }
      polling_ = false;
      nextPollMs_ = NowMs() + kPollIntervalMs;
      break;
    default:
      break;
  }
}

void AgwClientBridge::FromProgramPending() {
  // With a frameSize of 128, 300 bytes go out as frames of 128, 128 and 44. outstanding_ counts
  // them at once, so Run sees the window filling before the TNC's next answer.
  while (!pending_.empty()) {
    const size_t size = std::min(frameSize_, pending_.size());
    SendFrame({0, agw_kind::kData, kAgwPidText, own_, server_, pending_.substr(0, size)});
    pending_.erase(0, size);
    ++outstanding_;
    if (!polling_) nextPollMs_ = NowMs() + kPollIntervalMs;
  }
}

void AgwClientBridge::SendFrame(const AgwFrame& frame) {
  if (tncFd_ < 0) return;
  const std::string wire = EncodeAgwFrame(frame);
  send(tncFd_, wire.data(), wire.size(), MSG_NOSIGNAL);
}

// Forgets the program but keeps the TNC connection, which the next program reuses. An empty own_
// makes FromProgram expect a callsign line again.
void AgwClientBridge::CloseProgram() {
  if (programFd_ >= 0) close(programFd_);
  programFd_ = -1;
  own_.clear();
  pending_.clear();
  outstanding_ = 0;
  polling_ = false;
}

}  // namespace korvane::testing
