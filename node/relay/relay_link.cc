// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/relay/relay_link.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "node/relay/relay_wire.h"

namespace korvane {

// Serves one station's session over a message socket. Service turns the waiting phase into the
// station phase once admission is open, then reads data into input_ and credits into credits_ and
// sends from held_ what the credits allow. Write cuts bytes into packets, queues them in held_ and
// tries to send at once. The session ends only through End; Disconnect and Finish set closing_ as
// well, so the packets left go without credits and the sending side is shut once held_ is empty.
RelayLink::RelayLink(RelayLinkOptions options, std::function<void()> ended)
    : options_(std::move(options)), ended_(std::move(ended)), credits_(kRelayFirstCredits) {}

RelayLink::~RelayLink() = default;

bool RelayLink::Start(std::string& error) {
  int type = 0;
  socklen_t length = sizeof type;
  // Each recv is taken as one whole message with its kind in the first byte; a stream socket would
  // not keep those boundaries.
  if (::getsockopt(options_.fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
    error = "descriptor " + std::to_string(options_.fd) + " is not the dispatcher's station socket";
    return false;
  }
  // A length of zero would also keep the loop in Write from ever advancing.
  if (options_.packetLength == 0 || options_.packetLength >= kRelayMaxMessage) {
    error = "packet length " + std::to_string(options_.packetLength) + " does not fit the dispatcher's wire";
    return false;
  }
  input_.Reset(false);
  return true;
}

void RelayLink::Service() {
  // arrived_ is kept apart from phase_, so a station that goes during this same call is still
  // reported once.
  if (phase_ == Phase::kWaiting && admission_ == Admission::kOpen && !peerEnded_) {
    phase_ = Phase::kStation;
    arrived_ = true;
  }
  ReadIn();
  if (!SendHeld()) End();
  ShutIfDone();
}

void RelayLink::ReadIn() {
  if (peerEnded_) return;
  uint8_t message[kRelayMaxMessage];
  // After the session nothing is kept: reading on only empties the socket,
  // so that closing it resets nothing the dispatcher still has to read.
  while (phase_ == Phase::kEnded || input_.Room() > 0) {
    const ssize_t n = ::recv(options_.fd, message, sizeof message, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // Neither side sends an empty message, so this is the dispatcher's
      // end (or a broken socket): the station is gone.
      peerEnded_ = true;
      held_.clear();
      End();
      return;
    }
    // Late credits are dropped too: with closing_ set, packets need none.
    if (phase_ == Phase::kEnded) continue;
    if (message[0] == kRelayCredit) {
      // The second byte is the count, so a 3 there adds three credits; a message of the kind byte
      // alone adds one.
      credits_ += n >= 2 ? message[1] : 1;
    } else if (message[0] == kRelayData) {
      input_.Take(message + 1, static_cast<size_t>(n) - 1);
    }
  }
}

bool RelayLink::SendHeld() {
  while (!held_.empty() && !peerEnded_ && !shut_ && (closing_ || credits_ > 0)) {
    const std::string& packet = held_.front();
    const ssize_t n = ::send(options_.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // The packet stays at the front of held_ and AddPollFds asks for POLLOUT; a full socket is not
    // an end, hence true.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0) {
      held_.clear();
      peerEnded_ = true;
      return false;
    }
    held_.pop_front();
    // While closing, packets go at zero credits, and the unsigned count would wrap.
    if (credits_ > 0) --credits_;
  }
  return true;
}

// The end of this side comes only after every held packet: the dispatcher
// reads the end as "send what you have, then disconnect".
void RelayLink::ShutIfDone() {
  if (!closing_ || shut_ || !held_.empty() || peerEnded_) return;
  shut_ = true;
  ::shutdown(options_.fd, SHUT_WR);
}

void RelayLink::End() {
  if (phase_ == Phase::kEnded) return;
  // Set before ended_ runs, so a call back into End returns at once and the callback cannot run
  // twice.
  phase_ = Phase::kEnded;
  input_.Reset(false);
  if (ended_) ended_();
}

void RelayLink::AddPollFds(std::vector<pollfd>& fds) {
  short events = 0;
  // Both wishes repeat the loop conditions of ReadIn and SendHeld. Asking for more would wake the
  // poll at once for work those loops decline.
  if (!peerEnded_ && (phase_ == Phase::kEnded || input_.Room() > 0)) events |= POLLIN;
  if (!held_.empty() && !peerEnded_ && !shut_ && (closing_ || credits_ > 0)) events |= POLLOUT;
  if (events != 0) fds.push_back(pollfd{options_.fd, events, 0});
}

int64_t RelayLink::DueMs() const {
  if (phase_ == Phase::kWaiting && admission_ == Admission::kOpen && !peerEnded_) return 0;
  return kNeverDue;
}

bool RelayLink::TakeArrival(StationCall& call) {
  if (!arrived_) return false;
  arrived_ = false;
  call = options_.call;
  return true;
}

size_t RelayLink::Read(uint8_t* data, size_t size) { return input_.Read(data, size); }

bool RelayLink::Writable() const {
  return phase_ == Phase::kStation && held_.empty() && credits_ > 0;
}

void RelayLink::Write(const uint8_t* data, size_t size) {
  if (phase_ != Phase::kStation) return;
  const size_t packet = options_.packetLength;
  // With a packet length of 128, 300 bytes become 128, 128 and 44. Zero bytes queue nothing, so no
  // empty message goes out, which would read as an end.
  for (size_t done = 0; done < size; done += packet) {
    held_.emplace_back(reinterpret_cast<const char*>(data + done), std::min(packet, size - done));
  }
  if (!SendHeld()) End();
}

void RelayLink::Disconnect() {
  if (phase_ != Phase::kStation) return;
  closing_ = true;
  End();
  // What the socket cannot take now stays in held_ for later calls of Service or Finish.
  SendHeld();
  ShutIfDone();
}

void RelayLink::Finish(int timeoutMs) {
  closing_ = true;
  End();
  const int64_t end = MonotonicMs() + timeoutMs;
  for (;;) {
    ReadIn();
    SendHeld();
    ShutIfDone();
    // Checked after the work, so even a timeout of 0 gets one full pass.
    if (peerEnded_ || MonotonicMs() >= end) break;
    std::vector<pollfd> fds;
    AddPollFds(fds);
    if (fds.empty()) break;
    ::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(end - MonotonicMs(), 50)));
  }
  if (!shut_ && !peerEnded_) {
    // Time is up with packets still held: the dispatcher gets the end anyway.
    held_.clear();
    ShutIfDone();
  }
}

}  // namespace korvane
