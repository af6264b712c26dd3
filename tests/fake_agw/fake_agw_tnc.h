// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "node/agw/agw_frame.h"

namespace korvane::testing {

/// A TNC that speaks AGW on a loopback port, for tests of the AGW link. It
/// runs on a thread of its own, serves one client at a time, records every
/// frame the client sends and answers as a TNC does: 'X' with the scripted
/// registration answer, 'Y' per connection (own call, remote) with the
/// scripted outstanding count and the data frames it holds for that
/// connection, 'R' and 'G'. Everything else is only recorded; the test
/// injects what the air would bring.
class FakeAgwTnc {
 public:
  /// Listens on 127.0.0.1 at a free port.
  FakeAgwTnc();
  ~FakeAgwTnc();
  FakeAgwTnc(const FakeAgwTnc&) = delete;
  FakeAgwTnc& operator=(const FakeAgwTnc&) = delete;

  uint16_t Port() const { return port_; }
  /// "127.0.0.1:PORT", as node.cfg names a TNC.
  std::string Address() const;

  // Script.
  /// The answer byte of the next registrations: 1 registered, 0 refused.
  void SetRegisterAnswer(bool registered);
  /// The count every 'Y' is answered with (on top of held data frames).
  void SetOutstanding(uint32_t count);
  /// The count a 'Y' about remote is answered with on top of the one above
  /// and its held data frames; the other stations' answers stay as they are.
  void SetOutstanding(const std::string& remote, uint32_t count);
  /// When holding, every 'D' received counts as outstanding for its
  /// connection (own call, remote) until acknowledged.
  void HoldData(bool hold);
  /// The held data frames of every connection have gone and been acknowledged.
  void Acknowledge();
  /// Those of the connections to remote only.
  void Acknowledge(const std::string& remote);
  /// The oldest count of them: a window acknowledged while the next is held.
  void Acknowledge(const std::string& remote, uint32_t count);
  /// false: 'Y' is never answered, as QtSoundModem does for an unknown link.
  void AnswerOutstanding(bool answer);
  /// Called on the fake's thread with every frame a client sends, before it
  /// is recorded. Once OnFrame returns, the hook it replaced runs no more.
  void OnFrame(std::function<void(const AgwFrame&)> hook);

  // Inject, as frames from the TNC to the client (port byte radioPort).
  /// An incoming connect: 'C' with "*** CONNECTED To Station REMOTE\r" and a NUL.
  void Connect(const std::string& remote, const std::string& own, uint8_t radioPort = 0);
  /// Data from the station.
  void Data(const std::string& remote, const std::string& own, const std::string& bytes,
            uint8_t radioPort = 0);
  /// The station has gone: 'd' with "*** DISCONNECTED From Station REMOTE\r".
  void Disconnect(const std::string& remote, const std::string& own, uint8_t radioPort = 0);
  /// Any frame, as it is.
  void Inject(const AgwFrame& frame);
  /// Raw bytes on the client's socket.
  void InjectBytes(const std::string& bytes);

  /// Waits until everything injected, dropped or refused so far has been
  /// carried out on the fake's thread.
  void Settle();
  /// Closes the client's connection.
  void DropClient();
  /// Stops listening (connects are refused) or listens again on the same port.
  void Refuse(bool refuse);

  // Observe.
  /// Every frame the clients sent, in order, across reconnects.
  std::vector<AgwFrame> Received() const;
  /// The received frames of one kind.
  std::vector<AgwFrame> Received(char kind) const;
  void ClearReceived();
  /// The data frames to remote held now (all own calls), and the most held
  /// at any one time so far: what the TNC has not got off its hands.
  uint32_t Unacknowledged(const std::string& remote) const;
  uint32_t MostUnacknowledged(const std::string& remote) const;
  /// Frames whose bytes arrived in more than one piece.
  int SplitFrames() const;
  /// Clients accepted so far, and whether one is connected now.
  int Accepted() const;
  bool ClientConnected() const;
  /// Waits (at most timeout, real time) until the condition holds; the
  /// condition sees the frames received so far. False on time-out.
  bool WaitFor(const std::function<bool(const std::vector<AgwFrame>&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  /// Waits until count frames of kind have arrived in all.
  bool WaitForCount(char kind, size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  /// Waits until the client is connected (or not).
  bool WaitForClient(bool connected,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  struct Command {
    enum class Kind { kBytes, kDrop, kRefuse, kListen, kStop } kind;
    std::string bytes;
  };
  uint64_t Post(Command command);
  void Run();
  void Listen();
  void Accept();
  void ReadClient();
  void CloseClient();
  void Record(const AgwFrame& frame);
  void Answer(const AgwFrame& frame);
  void SendToClient(const std::string& bytes);
  void RunCommands();
  uint32_t HeldTo(const std::string& remote) const;

  uint16_t port_ = 0;
  int listenFd_ = -1;
  int clientFd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Command> commands_;
  uint64_t posted_ = 0;
  uint64_t done_ = 0;
  std::vector<AgwFrame> received_;
  AgwFrameReader reader_;
  bool registerAnswer_ = true;
  bool answerOutstanding_ = true;
  bool holdData_ = false;
  uint32_t outstanding_ = 0;
  std::map<std::string, uint32_t> outstandingTo_;  // by remote
  // Held data frames by (own call, remote), and the most held by remote.
  std::map<std::pair<std::string, std::string>, uint32_t> held_;
  std::map<std::string, uint32_t> mostHeld_;
  int accepted_ = 0;
  bool connected_ = false;
  std::function<void(const AgwFrame&)> hook_;
  bool hookRunning_ = false;
  /// Frames that arrived split over more than one read of the socket; a
  /// client writing each frame with one send() on loopback makes none.
  int splitFrames_ = 0;
  std::vector<char> readBuffer_ = std::vector<char>(1 << 16);
};

}  // namespace korvane::testing
