// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/fake_agw/fake_agw_tnc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korvane::testing {
namespace {

// Plays a TNC on a loopback port for one AGW client at a time. A single thread works the sockets;
// tests reach it through Post, which queues a command and wakes the poll, and through Settle,
// which waits until the queue has been worked off. A frame from the client passes ReadClient, then
// Record, which runs the hook and adds it to the received list, then Answer, which replies from
// the scripted state. That state, the list and the counts are shared under mutex_, and changed_
// wakes the threads waiting on them.
void Fail(const char* what) {
  // A fake that cannot listen makes every test meaningless; stop loudly.
  std::fprintf(stderr, "fake AGW TNC: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// Lowest byte first whatever the host's order: 2005 is 0x07D5 and becomes D5 07 00 00.
std::string Le32(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

FakeAgwTnc::FakeAgwTnc() {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe");
  Listen();
  if (listenFd_ < 0) Fail("listen");
  thread_ = std::thread([this] { Run(); });
}

FakeAgwTnc::~FakeAgwTnc() {
  // The stop goes through the queue, so commands posted earlier are carried out first; after the
  // join this thread alone uses the sockets.
  Post({Command::Kind::kStop, {}});
  thread_.join();
  CloseClient();
  if (listenFd_ >= 0) close(listenFd_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string FakeAgwTnc::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeAgwTnc::Listen() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) Fail("socket");
  const int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // From the second call on, port_ is the port first bound, so listening again after Refuse keeps
  // the address clients already have.
  address.sin_port = htons(port_);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind");
  if (listen(listenFd_, 4) != 0) Fail("listen");
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

uint64_t FakeAgwTnc::Post(Command command) {
  uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
    // Tickets count commands in queue order, so done_ >= ticket means that this command and the
    // earlier ones have been carried out.
    ticket = ++posted_;
  }
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  return ticket;
}

// Waits for what has been posted so far, five seconds at most, and does not report a timeout.
// Called from the hook it would wait in vain, because the hook runs on the thread that works the
// queue.
void FakeAgwTnc::Settle() {
  std::unique_lock lock(mutex_);
  const uint64_t ticket = posted_;
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return done_ >= ticket; });
}

void FakeAgwTnc::Run() {
  for (;;) {
    // poll skips an entry whose fd is -1, which stands here for no client and for a fake that
    // refuses.
    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {clientFd_, POLLIN, 0}};
    // One client at a time: while it is there, further connects wait in the backlog.
    if (clientFd_ >= 0) fds[1].fd = -1;
    if (poll(fds, 3, -1) < 0 && errno != EINTR) Fail("poll");
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
      std::unique_lock lock(mutex_);
      while (!commands_.empty()) {
        Command command = std::move(commands_.front());
        commands_.pop_front();
        // The handlers run unlocked: CloseClient takes mutex_ itself, and a send may block.
        lock.unlock();
        switch (command.kind) {
          case Command::Kind::kStop:
            return;
          case Command::Kind::kBytes:
            SendToClient(command.bytes);
            break;
          case Command::Kind::kDrop:
            CloseClient();
            break;
          case Command::Kind::kRefuse:
            if (listenFd_ >= 0) close(listenFd_);
            listenFd_ = -1;
            break;
          case Command::Kind::kListen:
            if (listenFd_ < 0) Listen();
            break;
        }
        lock.lock();
        ++done_;
      }
      changed_.notify_all();
    }
    if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) Accept();
    // The events date from before the commands ran. If one of them closed the client, recv on -1
    // fails and CloseClient has nothing left to do.
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) ReadClient();
  }
}

void FakeAgwTnc::Accept() {
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  clientFd_ = fd;
  std::lock_guard lock(mutex_);
  // A part frame left from the last client would put the new one's stream out of step.
  reader_.Clear();
  ++accepted_;
  connected_ = true;
  changed_.notify_all();
}

// Takes mutex_, so it must be called without it; with no client it does nothing. The held counts
// go with the connection, while mostHeld_ keeps its peaks.
void FakeAgwTnc::CloseClient() {
  if (clientFd_ < 0) return;
  close(clientFd_);
  clientFd_ = -1;
  std::lock_guard lock(mutex_);
  held_.clear();
  connected_ = false;
  changed_.notify_all();
}

void FakeAgwTnc::ReadClient() {
  // Large enough that a read ends where the sender's bytes end, so a frame
  // left unfinished by a read was sent in pieces.
  std::vector<char>& buffer = readBuffer_;
  const ssize_t n = recv(clientFd_, buffer.data(), buffer.size(), 0);
  if (n <= 0) {
    CloseClient();
    return;
  }
  std::vector<AgwFrame> frames;
  {
    std::lock_guard lock(mutex_);
    reader_.Feed(buffer.data(), static_cast<size_t>(n));
    AgwFrame frame;
    AgwFrameReader::Result result;
    while ((result = reader_.Next(frame)) == AgwFrameReader::Result::kFrame) frames.push_back(frame);
    if (reader_.Pending() > 0 && static_cast<size_t>(n) < buffer.size()) ++splitFrames_;
    // The marker goes behind the good frames, so those are still recorded and answered before the
    // close.
    if (result == AgwFrameReader::Result::kBroken) frames.push_back({0, '!', 0, {}, {}, {}});
  }
  for (const AgwFrame& frame : frames) {
    if (frame.kind == '!') {
      CloseClient();  // as Dire Wolf does with a DataLen it cannot take
      break;
    }
    Record(frame);
    Answer(frame);
  }
}

void FakeAgwTnc::Record(const AgwFrame& frame) {
  std::unique_lock lock(mutex_);
  // The hook has seen a frame before anyone waiting for it can.
  const std::function<void(const AgwFrame&)> hook = hook_;
  if (hook) {
    // The hook runs without the lock so that it may call back into the fake; the flag tells
    // OnFrame that it is still in use.
    hookRunning_ = true;
    lock.unlock();
    hook(frame);
    lock.lock();
    hookRunning_ = false;
  }
  received_.push_back(frame);
  changed_.notify_all();
}

void FakeAgwTnc::Answer(const AgwFrame& frame) {
  AgwFrame answer{frame.port, frame.kind, 0, frame.callFrom, frame.callTo, {}};
  std::unique_lock lock(mutex_);
  switch (frame.kind) {
    case agw_kind::kRegister:
      answer.data.assign(1, registerAnswer_ ? '\x01' : '\x00');
      break;
    case agw_kind::kOutstanding: {
      if (!answerOutstanding_) return;
      const auto to = outstandingTo_.find(frame.callTo);
      // Three parts add up: with 1 scripted for all, 50 for this callTo and 3 frames held, the
      // answer is 54.
      const uint32_t scripted = outstanding_ + (to == outstandingTo_.end() ? 0 : to->second);
      const auto held = held_.find({frame.callFrom, frame.callTo});
      answer.data = Le32(scripted + (held == held_.end() ? 0 : held->second));
      break;
    }
    case agw_kind::kData:
      if (holdData_) {
        ++held_[{frame.callFrom, frame.callTo}];
        uint32_t& most = mostHeld_[frame.callTo];
        // The peak is kept per remote, over all callFroms together, and Acknowledge does not lower
        // it.
        most = std::max(most, HeldTo(frame.callTo));
      }
      return;
    case agw_kind::kVersion:
      answer.data = Le32(2005) + Le32(127);
      break;
    case agw_kind::kPorts:
      answer.data = std::string("1;Port1 fake AGW TNC;\0", 22);
      break;
    default:
      return;
  }
  // SendToClient may end in CloseClient, which locks mutex_ again.
  lock.unlock();
  SendToClient(EncodeAgwFrame(answer));
}

// For the fake's own thread only. A short send goes on from done; without a client the bytes are
// dropped.
void FakeAgwTnc::SendToClient(const std::string& bytes) {
  size_t done = 0;
  while (clientFd_ >= 0 && done < bytes.size()) {
    const ssize_t n = send(clientFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CloseClient();
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void FakeAgwTnc::SetRegisterAnswer(bool registered) {
  std::lock_guard lock(mutex_);
  registerAnswer_ = registered;
}

void FakeAgwTnc::SetOutstanding(uint32_t count) {
  std::lock_guard lock(mutex_);
  outstanding_ = count;
}

void FakeAgwTnc::SetOutstanding(const std::string& remote, uint32_t count) {
  std::lock_guard lock(mutex_);
  outstandingTo_[remote] = count;
}

// Switching it off keeps what is already held in the count until it is acknowledged.
void FakeAgwTnc::HoldData(bool hold) {
  std::lock_guard lock(mutex_);
  holdData_ = hold;
}

void FakeAgwTnc::Acknowledge() {
  std::lock_guard lock(mutex_);
  held_.clear();
}

void FakeAgwTnc::Acknowledge(const std::string& remote) {
  std::lock_guard lock(mutex_);
  std::erase_if(held_, [&](const auto& entry) { return entry.first.second == remote; });
}

void FakeAgwTnc::Acknowledge(const std::string& remote, uint32_t count) {
  std::lock_guard lock(mutex_);
  for (auto& [connection, held] : held_) {
    if (connection.second != remote) continue;
    // The min keeps the unsigned counts from wrapping. Entries of 3 and 5 with a count of 4 become
    // 0 and 4; a surplus is ignored.
    const uint32_t gone = std::min(held, count);
    held -= gone;
    count -= gone;
  }
}

uint32_t FakeAgwTnc::HeldTo(const std::string& remote) const {
  uint32_t count = 0;
  for (const auto& [connection, held] : held_) {
    if (connection.second == remote) count += held;
  }
  return count;
}

uint32_t FakeAgwTnc::Unacknowledged(const std::string& remote) const {
  std::lock_guard lock(mutex_);
  return HeldTo(remote);
}

uint32_t FakeAgwTnc::MostUnacknowledged(const std::string& remote) const {
  std::lock_guard lock(mutex_);
  const auto most = mostHeld_.find(remote);
  return most == mostHeld_.end() ? 0 : most->second;
}

void FakeAgwTnc::AnswerOutstanding(bool answer) {
  std::lock_guard lock(mutex_);
  answerOutstanding_ = answer;
}

void FakeAgwTnc::OnFrame(std::function<void(const AgwFrame&)> hook) {
  // The wait below gives up the lock so that Record can finish. The hook itself must not call
  // this, nor may a caller holding a lock the hook needs: either would wait for ever.
  std::unique_lock lock(mutex_);
  hook_ = std::move(hook);
  // Once this returns, the old hook runs no more.
  changed_.wait(lock, [this] { return !hookRunning_; });
}

int FakeAgwTnc::SplitFrames() const {
  std::lock_guard lock(mutex_);
  return splitFrames_;
}

void FakeAgwTnc::Connect(const std::string& remote, const std::string& own, uint8_t radioPort) {
  Inject({radioPort, agw_kind::kConnected, 0, remote, own,
          "*** CONNECTED To Station " + remote + "\r" + std::string(1, '\0')});
}

void FakeAgwTnc::Data(const std::string& remote, const std::string& own, const std::string& bytes,
                      uint8_t radioPort) {
  Inject({radioPort, agw_kind::kData, kAgwPidText, remote, own, bytes});
}

void FakeAgwTnc::Disconnect(const std::string& remote, const std::string& own, uint8_t radioPort) {
  Inject({radioPort, agw_kind::kDisconnect, 0, remote, own,
          "*** DISCONNECTED From Station " + remote + "\r" + std::string(1, '\0')});
}

void FakeAgwTnc::Inject(const AgwFrame& frame) { InjectBytes(EncodeAgwFrame(frame)); }

// Takes the bytes as they are, so a test can send broken or partial frames. It returns without
// waiting for them to be sent.
void FakeAgwTnc::InjectBytes(const std::string& bytes) { Post({Command::Kind::kBytes, bytes}); }

void FakeAgwTnc::DropClient() {
  Post({Command::Kind::kDrop, {}});
  Settle();
}

void FakeAgwTnc::Refuse(bool refuse) {
  Post({refuse ? Command::Kind::kRefuse : Command::Kind::kListen, {}});
  Settle();  // the new state holds for the next connect
}

std::vector<AgwFrame> FakeAgwTnc::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<AgwFrame> FakeAgwTnc::Received(char kind) const {
  std::vector<AgwFrame> out;
  for (const AgwFrame& frame : Received()) {
    if (frame.kind == kind) out.push_back(frame);
  }
  return out;
}

void FakeAgwTnc::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

int FakeAgwTnc::Accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool FakeAgwTnc::ClientConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

bool FakeAgwTnc::WaitFor(const std::function<bool(const std::vector<AgwFrame>&)>& condition,
                         std::chrono::milliseconds timeout) const {
  // The condition is tried at once and again after each notification, with mutex_ held: it must
  // use the list it is given, as a call such as Received() would lock twice.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return condition(received_); });
}

bool FakeAgwTnc::WaitForCount(char kind, size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&](const std::vector<AgwFrame>& frames) {
        size_t n = 0;
        // Frames recorded before the call count too, back to the last ClearReceived.
        for (const AgwFrame& frame : frames) n += frame.kind == kind;
        return n >= count;
      },
      timeout);
}

bool FakeAgwTnc::WaitForClient(bool connected, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return connected_ == connected; });
}

}  // namespace korvane::testing
