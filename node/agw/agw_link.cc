// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "node/agw/agw_call.h"
#include "node/station_rules.h"
#include "node/tcp/tcp_link.h"

namespace korvane {
namespace {

// Keeps one non-blocking TCP connection to an AGW TNC and runs the stations' connections over it
// as frames. Service() does the steady work: it reconnects, reads frames into Handle(), flushes
// out_, then lets each connection send, poll the TNC's queue or finish. A connection that ends
// goes to kClosing, by way of kDraining or kRefusing if it still has something to send, and
// Forget() removes it. With handOverStations_ at zero one station is served through Read() and
// Write(); above zero, arrivals are listed to be taken over. Start() must have found the addresses
// before Service() can reconnect.
constexpr std::string_view kIncomingPrefix = "*** CONNECTED To ";

// Missing bytes count as zero, so short data cannot be read past its end. The bytes 04 00 00 00
// give 4.
uint32_t Le32(const std::string& data) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << (8 * i);
  }
  return value;
}

// Rounds up, so that a short wait is not shown as none: 1500 ms gives "2 s" and 1 ms gives "1 s".
std::string Seconds(uint64_t ms) { return std::to_string((ms + 999) / 1000) + " s"; }

void ReportOnStderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void PollWait(std::vector<pollfd>& fds, int timeoutMs) { poll(fds.data(), fds.size(), timeoutMs); }

}  // namespace

// An empty report or wait function is replaced by a default, so both can be called without a test.
AgwLink::AgwLink(const AgwSettings& settings, NowMs now, Report report, Wait wait, size_t handOverStations)
    : settings_(settings),
      now_(std::move(now)),
      report_(report ? std::move(report) : Report(ReportOnStderr)),
      wait_(wait ? std::move(wait) : Wait(PollWait)),
      handOverStations_(handOverStations) {}

AgwLink::~AgwLink() { CloseSocket(); }

// The reference points into the connection when there is a station, so it must not be kept past a
// call that may remove that connection, such as Service().
const StationCall& AgwLink::Station() const {
  static const StationCall kNone;
  return station_ ? station_->remote : kNone;
}

AgwFlowLimits AgwLink::FlowLimits() const {
  // A TNC that does not report its queue is taken to send no faster than baud.
  return {settings_.maxframe, settings_.FramesHeld(), static_cast<uint64_t>(settings_.baud),
          static_cast<size_t>(settings_.paclen)};
}

std::string AgwLink::Where() const {
  // An IPv6 address has colons of its own, so brackets set the port apart: "::1" with port 8000
  // becomes "[::1]:8000".
  const bool v6 = settings_.host.find(':') != std::string::npos;
  return (v6 ? "[" + settings_.host + "]" : settings_.host) + ":" + std::to_string(settings_.port);
}

std::string AgwLink::WaitingFor() const { return Online() ? std::string() : "the TNC at " + Where(); }

// Start-up and the TCP connection.

bool AgwLink::Start(std::string& reason) {
  const int connectLimitMs = kAgwStartLimitMs;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(settings_.port);
  const int rc = getaddrinfo(settings_.host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    reason = "cannot find the AGW TNC " + Where() + ": " + gai_strerror(rc);
    return false;
  }
  for (addrinfo* a = found; a; a = a->ai_next) {
    sockaddr_storage address{};
    // The addresses are copied because freeaddrinfo() releases the list, while reconnecting needs
    // them for as long as the link lives.
    std::memcpy(&address, a->ai_addr, a->ai_addrlen);
    addresses_.push_back(address);
    addressLengths_.push_back(a->ai_addrlen);
  }
  freeaddrinfo(found);
  std::string why = "no address";
  for (size_t i = 0; i < addresses_.size(); ++i) {
    // OpenSocket() connects to addresses_[next_]. The index stays on the address that answered, so
    // a later loss moves on from there.
    next_ = i;
    if (!OpenSocket(why)) continue;
    pollfd fd{fd_, POLLOUT, 0};
    // Start-up may block here, up to the limit for each address. A connect that succeeded at once
    // is already kOnline and skips the wait.
    if (state_ == State::kConnecting && poll(&fd, 1, connectLimitMs) <= 0) {
      why = "no answer within " + Seconds(static_cast<uint64_t>(connectLimitMs));
      CloseSocket();
      continue;
    }
    if (state_ == State::kOnline || ConnectDone(why)) return true;
  }
  reason = "cannot reach the AGW TNC at " + Where() + ": " + why;
  return false;
}

// Returns true both when connected and when the connect is still under way; state_ tells which. On
// failure no socket stays open and reason is set.
bool AgwLink::OpenSocket(std::string& reason) {
  const sockaddr_storage& address = addresses_[next_];
  fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    reason = std::strerror(errno);
    return false;
  }
  const int on = 1;
  // Small frames such as polls leave at once instead of waiting for earlier data to be
  // acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), addressLengths_[next_]) == 0) {
    GoOnline();
    return true;
  }
  if (errno == EINPROGRESS) {
    state_ = State::kConnecting;
    connectDeadline_ = Now() + kAgwConnectLimitMs;
    return true;
  }
  // The text is taken before CloseSocket(), since close() may change errno.
  reason = std::strerror(errno);
  CloseSocket();
  return false;
}

bool AgwLink::ConnectDone(std::string& reason) {
  int error = 0;
  socklen_t length = sizeof error;
  // A socket turns writable when a connect fails as well as when it succeeds; SO_ERROR tells the
  // two apart.
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    reason = std::strerror(error);
    CloseSocket();
    return false;
  }
  GoOnline();
  return true;
}

void AgwLink::GoOnline() {
  state_ = State::kOnline;
  onlineSince_ = Now();
  // Half a frame left from the last connection, in either direction, would shift the frame
  // boundaries of the new one.
  reader_.Clear();
  out_.clear();
  // Another try at polling: the TNC may answer 'Y' after a reconnect even if it did not before.
  paced_ = false;
  // A new TCP connection starts without registrations, so SyncRegistration() below must find the
  // list empty to send them all again.
  registered_.clear();
  if (everOnline_) report_("agw: connected to the TNC at " + Where() + " again");
  everOnline_ = true;
  SyncRegistration();
}

// May be called repeatedly, as fd_ is then -1. It leaves the connections and buffers alone; Lose()
// deals with those.
void AgwLink::CloseSocket() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  state_ = State::kOffline;
}

// Ends the TCP connection or a failed try at one, and plans the next. It clears connections_, so
// no caller may go on using a Connection afterwards. Bytes already in received_ stay and can still
// be read.
void AgwLink::Lose(const std::string& why) {
  const uint64_t now = Now();
  // A connection that held for a while earns a fresh start of the backoff.
  if (state_ == State::kOnline && now >= onlineSince_ + kAgwMaxBackoffMs) backoff_ = kAgwFirstBackoffMs;
  const bool wasOnline = state_ == State::kOnline;
  CloseSocket();
  broken_.clear();
  connections_.clear();
  arrivals_.clear();
  leftovers_.clear();
  station_ = nullptr;
  arrived_ = false;
  registered_.clear();
  out_.clear();
  // The current backoff is used before it is doubled: with 1000 ms, this wait is 1000 and the next
  // 2000, up to kAgwMaxBackoffMs.
  retryAt_ = now + backoff_;
  if (wasOnline) {
    report_("agw: lost the TNC at " + Where() + " (" + why + "); trying again in " + Seconds(backoff_));
  }
  backoff_ = std::min(backoff_ * 2, kAgwMaxBackoffMs);
  // Each loss moves to the next address and wraps at the end, so one dead address does not block
  // the others.
  if (!addresses_.empty()) next_ = (next_ + 1) % addresses_.size();
}

// Registration.

std::vector<StationCall> AgwLink::WantedCalls() const {
  std::vector<StationCall> calls;
  if (!conok_) return calls;
  for (int bit = 0; bit < 8; ++bit) {
    const auto& call = settings_.appl[bit];
    // A call set for several applications is listed once: with bits 0 and 2 on and the same call
    // in both, one entry results. An empty slot gives none.
    if ((applMask_ & (1u << bit)) && call && std::find(calls.begin(), calls.end(), *call) == calls.end()) {
      calls.push_back(*call);
    }
  }
  return calls;
}

bool AgwLink::Wanted(const StationCall& call) const {
  const std::vector<StationCall> calls = WantedCalls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Looks at the settings alone, whatever applMask_ and conok_ say. HandleConnect() ignores calls
// that fail this, but actively closes those that are configured and not wanted now.
bool AgwLink::Configured(const StationCall& call) const {
  for (const auto& appl : settings_.appl) {
    if (appl && *appl == call) return true;
  }
  return false;
}

// Works offline too: the values are kept, and GoOnline() registers by them.
void AgwLink::SetApplications(uint32_t applMask, bool conok) {
  applMask_ = applMask;
  conok_ = conok;
  SyncRegistration();
}

// Brings registered_ in line with WantedCalls() by sending only the differences, so calling it
// again without a change sends nothing. It notes a call as registered when the request is sent,
// not when the TNC confirms it.
void AgwLink::SyncRegistration() {
  if (state_ != State::kOnline) return;
  const std::vector<StationCall> wanted = WantedCalls();
  for (const StationCall& call : wanted) {
    if (std::find(registered_.begin(), registered_.end(), call) != registered_.end()) continue;
    registered_.push_back(call);
    Transmit({settings_.radioPort, agw_kind::kRegister, 0, AgwCallText(call), "", ""});
  }
  for (auto it = registered_.begin(); it != registered_.end();) {
    const bool busy = std::any_of(connections_.begin(), connections_.end(),
                                  [&](const Connection& c) { return c.own == *it; });
    // A call still finishing a connection stays registered until it is done:
    // a 'd' right before 'x' can leave the far station connected.
    if (std::find(wanted.begin(), wanted.end(), *it) != wanted.end() || busy) {
      ++it;
      continue;
    }
    Transmit({settings_.radioPort, agw_kind::kUnregister, 0, AgwCallText(*it), "", ""});
    it = registered_.erase(it);
  }
}

// Frames from the TNC.

void AgwLink::Handle(const AgwFrame& frame) {
  switch (frame.kind) {
    case agw_kind::kRegister:
      HandleRegistered(frame);
      break;
    case agw_kind::kConnected:
      HandleConnect(frame);
      break;
    case agw_kind::kData:
      HandleData(frame);
      break;
    case agw_kind::kDisconnect:
      HandleDisconnect(frame);
      break;
    case agw_kind::kOutstanding:
      HandleOutstanding(frame);
      break;
    default:
      break;
  }
}

void AgwLink::HandleRegistered(const AgwFrame& frame) {
  if (!frame.data.empty() && frame.data[0] == 0) {
    report_("agw: the TNC did not register " + frame.callFrom + " on radio port " +
            std::to_string(settings_.radioPort));
  }
}

AgwLink::Connection* AgwLink::Find(const AgwFrame& frame, bool anyPort) {
  // Frames from the TNC name the remote first; 'Y' answers keep our order.
  const bool ours = frame.kind == agw_kind::kOutstanding;
  StationCall remote, own;
  if (!ParseStationCall(ours ? frame.callTo : frame.callFrom, remote)) return nullptr;
  if (!ParseStationCall(ours ? frame.callFrom : frame.callTo, own)) return nullptr;
  // Port numbers count unless the caller waives them, since the same pair of calls could be
  // connected on another radio port.
  if (!anyPort && frame.port != settings_.radioPort) return nullptr;
  for (Connection& c : connections_) {
    if (c.remote == remote && c.own == own) return &c;
  }
  return nullptr;
}

void AgwLink::HandleConnect(const AgwFrame& frame) {
  if (frame.port != settings_.radioPort) return;
  // Shorter data simply compares unequal, so a frame with little or no text is ignored here.
  if (frame.data.compare(0, kIncomingPrefix.size(), kIncomingPrefix) != 0) return;
  StationCall remote, own;
  if (!ParseStationCall(frame.callFrom, remote) || !ParseStationCall(frame.callTo, own)) return;
  if (!Configured(own)) return;
  const uint64_t now = Now();
  if (Connection* known = Find(frame, false)) {
    if (known->role == Role::kStation) return;  // the same link announced again
    Forget(known);  // it connects anew while its last link was finishing
  }
  connections_.push_back({remote, own, AgwCallText(remote), AgwCallText(own), Role::kStation,
                          AgwFlow(FlowLimits()), {}, 0});
  Connection& connection = connections_.back();
  connection.id = nextId_++;
  // Once the TNC has been found not to answer polls, new connections start paced by time rather
  // than waiting for an answer again.
  if (paced_) connection.flow.PaceByTime(now);
  if (!Wanted(own)) {
    // Withdrawn meanwhile: nobody will serve it.
    Close(connection, now);
  } else if (const StationGate::Verdict verdict =
                 gate_ != nullptr ? gate_->Admit(remote, StationOrigin()) : StationGate::Verdict::kServe;
             verdict != StationGate::Verdict::kServe) {
    Drain(connection, verdict == StationGate::Verdict::kDenied ? kDeniedText : TcpLink::kBusyText);
  } else if (handOverStations_ > 0) {
    Admit(connection);
  } else if (admission_ == Admission::kOpen && !station_) {
    // The pointer goes into connections_, so each path that removes this connection has to reset
    // station_ too.
    station_ = &connection;
    arrived_ = true;
    // Unread bytes of the station before must not reach the reader as if the new one had sent
    // them.
    received_.clear();
    receivedNext_ = 0;
  } else {
    Drain(connection, admission_ == Admission::kBusy || station_ ? TcpLink::kBusyText : TcpLink::kClosedText);
  }
}

void AgwLink::Admit(Connection& connection) {
  // Stations lost before they were taken over hold no place.
  std::erase_if(arrivals_, [&](const AgwHandedStation& s) {
    if (StationPresent(s.id)) return false;
    leftovers_.erase(s.id);
    return true;
  });
  // Stations waiting to be taken over count as well: with 4 places, 3 served and 1 waiting, the
  // next is refused.
  const bool full = served_ + arrivals_.size() >= handOverStations_;
  if (admission_ == Admission::kOpen && !full) {
    arrivals_.push_back({connection.id, connection.remote, StationOrigin()});
    return;
  }
  Drain(connection, admission_ == Admission::kBusy || full ? TcpLink::kBusyText : TcpLink::kClosedText);
}

// Refuses a connection that is already up: the text is queued, and Service() closes once it is
// drained or the deadline passes. The role is no longer kStation, so whatever the far side sends
// meanwhile is dropped.
void AgwLink::Drain(Connection& connection, const char* text) {
  connection.role = Role::kRefusing;
  connection.deadline = Now() + kAgwDrainLimitMs;
  Queue(connection, text);
  SendQueued(connection, Now());
}

// In frames of at most paclen bytes, as the settings promise the TNC.
void AgwLink::Queue(Connection& connection, std::string_view bytes) {
  // With a packet length of 128, 300 bytes become frames of 128, 128 and 44; an empty text adds
  // none. PacketLength() must be above zero, or the loop would not advance.
  for (size_t at = 0; at < bytes.size(); at += PacketLength()) {
    connection.queue.emplace_back(bytes.substr(at, PacketLength()));
  }
}

// Data is kept only for a served station. In hand-over mode each connection has its own buffer;
// otherwise the one station shares received_ with Read().
void AgwLink::HandleData(const AgwFrame& frame) {
  Connection* c = Find(frame, false);
  if (c && handOverStations_ > 0 && c->role == Role::kStation) {
    TakeIn(*c, frame.data);
    return;
  }
  if (!c || c != station_) return;
  // What the port has taken goes, so a reader that lags never grows the buffer by it.
  received_.erase(0, receivedNext_);
  receivedNext_ = 0;
  received_ += frame.data;
  if (received_.size() > kAgwReceiveLimit) {
    report_("agw: " + c->remoteText + " sent more than the server could take; disconnected");
    station_ = nullptr;
    arrived_ = false;
    received_.clear();
    Close(*c, Now());
  }
}

void AgwLink::TakeIn(Connection& connection, const std::string& data) {
  // Bytes already taken go first, so the limit below counts only what is still unread.
  connection.received.erase(0, connection.receivedNext);
  connection.receivedNext = 0;
  connection.received += data;
  if (connection.received.size() > kAgwReceiveLimit) {
    report_("agw: " + connection.remoteText + " sent more than the server could take; disconnected");
    connection.received.clear();
    Close(connection, Now());
  }
}

void AgwLink::HandleDisconnect(const AgwFrame& frame) {
  // LinBPQ's 'd' may carry a wrong Port byte: the callsigns decide.
  Connection* c = Find(frame, true);
  if (c) Forget(c);
}

void AgwLink::HandleOutstanding(const AgwFrame& frame) {
  Connection* c = Find(frame, false);
  // The count takes four bytes; a shorter answer is ignored rather than read as a small number.
  if (!c || frame.data.size() < 4) return;
  c->flow.Answered(Le32(frame.data), Now());
}

// Sends 'd' but keeps the connection until the TNC's own 'd' arrives or the deadline passes.
// Meanwhile SyncRegistration() sees the call as busy and leaves it registered.
void AgwLink::Close(Connection& connection, uint64_t now) {
  // TNCs discard what they have not sent on 'd', so it goes last.
  Transmit(To(connection, agw_kind::kDisconnect));
  connection.role = Role::kClosing;
  connection.queue.clear();
  connection.deadline = now + kAgwCloseLimitMs;
}

// The pointer is dangling after this call. Removal comes before SyncRegistration(), because the
// connection would otherwise still count as busy and hold its call registered.
void AgwLink::Forget(Connection* connection) {
  if (connection == station_) {
    station_ = nullptr;
    arrived_ = false;
  }
  // A station that sent something and went: its taker still gets it, as the
  // port does with the one station.
  if (handOverStations_ > 0 && connection->role == Role::kStation &&
      connection->receivedNext < connection->received.size()) {
    leftovers_[connection->id] = connection->received.substr(connection->receivedNext);
  }
  connections_.remove_if([&](const Connection& c) { return &c == connection; });
  SyncRegistration();
}

// Frames to the TNC.

AgwFrame AgwLink::To(const Connection& connection, char kind) const {
  return {settings_.radioPort, kind, 0, connection.ownText, connection.remoteText, ""};
}

// Does nothing unless online, and only notes a send error in broken_, since callers often hold a
// Connection that Lose() would destroy.
void AgwLink::Transmit(const AgwFrame& frame) {
  if (state_ != State::kOnline || !broken_.empty()) return;
  const std::string wire = EncodeAgwFrame(frame);
  // While older bytes wait, a new frame must line up behind them, or it would land in the middle
  // of a frame.
  if (!out_.empty()) {
    out_ += wire;
    return;
  }
  // One send() for the whole frame: LinBPQ drops a client whose frame
  // arrives in pieces far apart.
  const ssize_t n = send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    broken_ = std::strerror(errno);
    return;
  }
  // A send that would block counts as zero bytes, so the whole frame is kept. If 20 of 36 bytes
  // went out, the last 16 wait in out_ for WriteSocket().
  const size_t sent = n < 0 ? 0 : static_cast<size_t>(n);
  if (sent < wire.size()) out_.assign(wire, sent, std::string::npos);
}

void AgwLink::WriteSocket() {
  while (!out_.empty() && broken_.empty()) {
    const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      broken_ = std::strerror(errno);
      return;
    }
    out_.erase(0, static_cast<size_t>(n));
  }
}

// True without a station, as Write() then discards what it gets and nobody has to wait.
bool AgwLink::Writable() const {
  if (!station_) return true;
  return out_.empty() && station_->queue.empty() && !station_->flow.Full();
}

// Reports each arrival once, by clearing arrived_. A station that left before this call is not
// reported.
bool AgwLink::TakeArrival(StationCall& call) {
  if (!arrived_ || !station_) return false;
  arrived_ = false;
  call = station_->remote;
  return true;
}

// Gives 0 when nothing is unread. It does not ask for station_, so the last bytes of a station
// that has gone can still be read until the next one arrives.
size_t AgwLink::Read(uint8_t* data, size_t size) {
  const size_t n = std::min(size, received_.size() - receivedNext_);
  std::memcpy(data, received_.data() + receivedNext_, n);
  receivedNext_ += n;
  return n;
}

// Takes all the bytes whatever Writable() says; those the flow does not let through yet wait in
// the queue for Service().
void AgwLink::Write(const uint8_t* data, size_t size) {
  if (!station_) return;
  Queue(*station_, std::string_view(reinterpret_cast<const char*>(data), size));
  SendQueued(*station_, Now());
}

void AgwLink::SendQueued(Connection& connection, uint64_t now) {
  AgwFlow& flow = connection.flow;
  flow.Tick(now);
  size_t i = 0;
  // Frames wait for the answer to a request in flight: it may open the
  // window wider, and a burst handed over whole goes on the air whole.
  while (i < connection.queue.size() && !flow.Full() && !flow.Polling() && out_.empty() &&
         state_ == State::kOnline) {
    if (flow.Stale(now)) {
      Ask(connection, now);
      break;
    }
    AgwFrame frame = To(connection, agw_kind::kData);
    frame.pid = kAgwPidText;
    // The entries are moved out and stay as empty shells until the erase below, which saves
    // shifting the queue for each frame.
    frame.data = std::move(connection.queue[i++]);
    const size_t bytes = frame.data.size();
    Transmit(frame);
    flow.Sent(now, bytes);
  }
  connection.queue.erase(connection.queue.begin(), connection.queue.begin() + static_cast<long>(i));
}

void AgwLink::Ask(Connection& connection, uint64_t now) {
  Transmit(To(connection, agw_kind::kOutstanding));
  connection.flow.PollSent(now);
}

// What is queued for the station still goes out, but what it sent is dropped, as nobody will read
// it any more.
void AgwLink::StartDraining(Connection& connection) {
  connection.role = Role::kDraining;
  connection.deadline = Now() + kAgwDrainLimitMs;
  connection.received.clear();
  connection.receivedNext = 0;
}

// Returns at once. The connection lives on in connections_ as kDraining and Service() closes it,
// while station_ is free for the next arrival.
void AgwLink::Disconnect() {
  if (!station_) return;
  StartDraining(*station_);
  station_ = nullptr;
  arrived_ = false;
  received_.clear();
  receivedNext_ = 0;
}

// The steady work.

bool AgwLink::WantsPoll(const Connection& connection) const {
  switch (connection.role) {
    case Role::kStation:
      // A served station needs the TNC's count only when sending is held up. The finishing roles
      // ask until the flow is drained, because closing earlier could lose their last frames.
      return connection.flow.Full() || !connection.queue.empty();
    case Role::kDraining:
    case Role::kRefusing:
      return !connection.flow.Drained();
    case Role::kClosing:
      return false;
  }
  return false;
}

void AgwLink::Serve(Connection& connection, uint64_t now) {
  if (connection.role == Role::kClosing) return;
  SendQueued(connection, now);
  Connection* c = &connection;
  if (c->flow.AnswerOverdue(now)) {
    report_("agw: the TNC does not answer 'Y'; frames are paced by time");
    paced_ = true;
    // All connections share the one TNC, so what one of them found out holds for the others.
    for (Connection& other : connections_) other.flow.PaceByTime(now);
  }
  if (c->flow.PollDue(now, WantsPoll(*c))) Ask(*c, now);
}

// Reading comes before sending, so that fresh 'Y' answers and disconnects count in the same round.
// The state is tested again after each step that may lose the connection.
void AgwLink::Service() {
  Reconnect();
  if (state_ != State::kOnline) return;
  ReadSocket();
  if (state_ != State::kOnline) return;
  WriteSocket();
  const uint64_t now = Now();
  // A send error ends the loop early, since no later frame could go out either.
  for (auto it = connections_.begin(); it != connections_.end() && broken_.empty();) {
    // The iterator moves on before the work, because Forget() may remove this very element.
    Connection& c = *it++;
    Serve(c, now);
    const bool finishing = c.role == Role::kDraining || c.role == Role::kRefusing;
    // Both the queue here and the flow must be empty, as frames handed to the TNC may not have
    // been sent yet. The deadline ends the wait for a station that no longer takes anything.
    if (finishing && ((c.queue.empty() && c.flow.Drained()) || now >= c.deadline)) {
      Close(c, now);
    } else if (c.role == Role::kClosing && now >= c.deadline) {
      Forget(&c);
    }
  }
  // Send errors are acted on here, where no connection is in hand.
  if (!broken_.empty()) Lose(broken_);
}

void AgwLink::Reconnect() {
  const uint64_t now = Now();
  std::string why;
  // If the connect succeeds at once the state is already kOnline, and the test below returns with
  // nothing left to do.
  if (state_ == State::kOffline && !addresses_.empty() && now >= retryAt_ && !OpenSocket(why)) {
    Lose(why);
  }
  if (state_ != State::kConnecting) return;
  pollfd fd{fd_, POLLOUT, 0};
  if (poll(&fd, 1, 0) > 0) {
    if (!ConnectDone(why)) Lose(why);
  } else if (now >= connectDeadline_) {
    Lose("no answer within " + Seconds(kAgwConnectLimitMs));
  }
}

// Reads until the socket has nothing more, handling the complete frames after each recv(), so the
// reader holds at most an unfinished frame between reads.
void AgwLink::ReadSocket() {
  char buffer[8192];
  for (;;) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) {
      Lose("the TNC closed the connection");
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Lose(std::strerror(errno));
      return;
    }
    reader_.Feed(buffer, static_cast<size_t>(n));
    AgwFrame frame;
    AgwFrameReader::Result result;
    while (broken_.empty() && (result = reader_.Next(frame)) == AgwFrameReader::Result::kFrame) {
      Handle(frame);
    }
    // Must come before the look at result, which is not set if broken_ stopped the loop before
    // Next() was called.
    if (!broken_.empty()) return;
    if (result == AgwFrameReader::Result::kBroken) {
      Lose("a frame too large to be one");
      return;
    }
  }
}

void AgwLink::AddPollFds(std::vector<pollfd>& fds) {
  if (fd_ < 0) return;
  pollfd fd{fd_, 0, 0};
  // Writability is asked for only while connecting or with bytes waiting; an idle socket is nearly
  // always writable and would wake the poll at once.
  fd.events = state_ == State::kConnecting || !out_.empty() ? POLLOUT : 0;
  if (state_ == State::kOnline) fd.events |= POLLIN;
  fds.push_back(fd);
}

// Gives the time by which Service() should run again even if the socket stays quiet. UINT64_MAX
// means no timer is pending.
uint64_t AgwLink::NextDueMs() const {
  if (state_ == State::kOffline) return addresses_.empty() ? UINT64_MAX : retryAt_;
  if (state_ == State::kConnecting) return connectDeadline_;
  uint64_t due = UINT64_MAX;
  for (const Connection& c : connections_) {
    // One that has nothing left to send is to be closed at once.
    const bool finishing = c.role == Role::kDraining || c.role == Role::kRefusing;
    if (finishing && c.queue.empty() && c.flow.Drained()) return Now();
    due = std::min(due, c.flow.NextDue(WantsPoll(c)));
    if (c.role != Role::kStation) due = std::min(due, c.deadline);
  }
  return due;
}

// Blocks while it says goodbye: it drains the stations, closes them, withdraws the calls and
// closes the socket. With the mask and conok_ off, a station that connects meanwhile is closed at
// once by HandleConnect().
void AgwLink::Finish(int timeoutMs) {
  applMask_ = 0;
  conok_ = false;
  admission_ = Admission::kClosed;
  if (station_) Disconnect();
  for (Connection& c : connections_) {
    if (c.role == Role::kStation) StartDraining(c);
  }
  arrivals_.clear();
  // Frames still going to a station get their own limit (the TNC would drop
  // them with the socket); the rest of the goodbye gets timeoutMs.
  const int64_t end = MonotonicMs() + timeoutMs;
  const auto busy = [&] {
    for (const Connection& c : connections_) {
      // A connection not yet closing keeps the loop going past end, bounded by its drain deadline.
      // One that is closing waits for the TNC's 'd' only until end.
      if (c.role != Role::kClosing || MonotonicMs() < end) return true;
    }
    return false;
  };
  while (state_ == State::kOnline && busy()) {
    Service();
    if (state_ != State::kOnline || !busy()) break;
    const uint64_t now = Now(), due = NextDueMs();
    const uint64_t untilDue = due > now ? due - now : 0;
    // At most 50 ms at a time, so that end is looked at regularly even when nothing else is due.
    WaitOnSocket(static_cast<int>(std::min<uint64_t>(untilDue, 50)));
  }
  // With no connection left to keep a call busy and none wanted, SyncRegistration() now sends 'x'
  // for all that remain.
  connections_.clear();
  SyncRegistration();
  // Those frames may be stuck behind a full socket; they get what is left of the time before it is
  // closed.
  while (state_ == State::kOnline && broken_.empty() && !out_.empty() && MonotonicMs() < end) {
    WaitOnSocket(50);
    WriteSocket();
  }
  CloseSocket();
  station_ = nullptr;
}

// Without a socket the list is empty, and the wait function is called with the timeout alone.
void AgwLink::WaitOnSocket(int timeoutMs) {
  std::vector<pollfd> fds;
  AddPollFds(fds);
  wait_(fds, timeoutMs);
}

}  // namespace korvane
