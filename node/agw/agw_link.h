// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "node/agw/agw_flow.h"
#include "node/agw/agw_frame.h"
#include "node/agw/agw_settings.h"
#include "node/station_call.h"
#include "node/station_link.h"
#include "platform/posix/poll_source.h"

namespace korvane {

/// How long "D" waits for the TNC to send and have acknowledged every frame
/// before it disconnects anyway.
constexpr uint64_t kAgwDrainLimitMs = 60000;
/// Reconnecting to a lost TNC: the first wait, doubled up to the last.
constexpr uint64_t kAgwFirstBackoffMs = 1000;
constexpr uint64_t kAgwMaxBackoffMs = 30000;
/// After its 'd', a connection awaits the TNC's 'd' this long before its
/// callsign may be withdrawn: a 'd' right before 'x' can leave the far side connected.
constexpr uint64_t kAgwCloseLimitMs = 10000;
/// A connect that has not completed by then is given up (and tried again).
constexpr uint64_t kAgwConnectLimitMs = 10000;
/// Start waits this long for the TNC to take the connection.
constexpr int kAgwStartLimitMs = 5000;
/// Station bytes the server has not read yet beyond which the station counts
/// as lost: AGW has no way to make one station wait, and no radio link brings
/// that much while the server is busy elsewhere.
constexpr size_t kAgwReceiveLimit = 1 << 20;

/// An admitted station in hand-over mode, for whoever serves it; the id
/// names it in every per-station call and is never given to another.
struct AgwHandedStation {
  uint32_t id = 0;
  StationCall call;
  std::string origin;  // for the transfer log
};

/// The station link over AGW: one TCP connection to a TNC (Dire Wolf,
/// QtSoundModem, LinBPQ...), the callsigns of the applications registered
/// there, and one station served at a time, or, in hand-over mode, up to
/// N stations at once, each served by whoever takes it over (the per-station
/// calls below) while they all share the one connection to the TNC.
///
/// Nothing here waits except Start and Finish: Service does what the socket
/// and the clock allow and returns.
class AgwLink : public StationLink {
 public:
  using Report = std::function<void(const std::string&)>;
  /// Blocks until one of fds is ready or timeoutMs has passed.
  using Wait = std::function<void(std::vector<pollfd>& fds, int timeoutMs)>;

  /// now: the clock of every time limit; report: one line for the operator
  /// (standard error unless given); wait: how Finish waits (poll unless given).
  /// handOverStations: 0, the link serves its one station itself; N, each
  /// admitted station is handed over (TakeHandOver), up to N at a time.
  AgwLink(const AgwSettings& settings, NowMs now = MonotonicMs, Report report = nullptr,
          Wait wait = nullptr, size_t handOverStations = 0);
  ~AgwLink() override;
  AgwLink(const AgwLink&) = delete;
  AgwLink& operator=(const AgwLink&) = delete;

  /// Connects to the TNC, waiting at most kAgwStartLimitMs of real time.
  /// False with the reason when the TNC cannot be reached.
  bool Start(std::string& error) override;
  /// Reads, answers, sends what may go, keeps the time limits, reconnects.
  void Service() override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  void SetAdmission(Admission admission) override { admission_ = admission; }
  void SetGate(StationGate* gate) override { gate_ = gate; }
  /// While the mask selects a callsign and CONOK is on, that callsign is
  /// registered with the TNC; otherwise it is withdrawn.
  void SetApplications(uint32_t applMask, bool conok) override;
  bool TakeArrival(StationCall& call) override;
  std::string StationOrigin() const override {
    return "AGW radio port " + std::to_string(settings_.radioPort);
  }
  bool StationConnected() const override { return station_ != nullptr; }
  std::string WaitingFor() const override;
  size_t Read(uint8_t* data, size_t size) override;
  size_t PacketLength() const override { return static_cast<size_t>(settings_.paclen); }
  /// False while the station's window is full.
  bool Writable() const override;
  /// Data frames of at most paclen bytes for the station; queued, not
  /// lost, while the window is full; dropped when no station is there.
  void Write(const uint8_t* data, size_t size) override;
  /// The station goes once its frames are sent and acknowledged.
  void Disconnect() override;
  /// Lets the frames still going to stations finish (each within its own
  /// drain limit), gives the TNC's answers to the disconnects and the
  /// withdrawal timeoutMs, and closes.
  void Finish(int timeoutMs) override;

  // Hand-over mode. An id that is not (or no longer) a station's is ignored:
  // writes dropped, WritableTo true; what a station sent before the TNC
  // reported it gone can still be read.
  /// The next station admitted, once per station, in the order they came.
  bool TakeHandOver(AgwHandedStation& station);
  /// How many handed-over stations are still being served.
  void SetStationsServed(size_t count) { served_ = count; }
  size_t ReadFrom(uint32_t id, uint8_t* data, size_t size);
  /// False while that station's window is full.
  bool WritableTo(uint32_t id) const;
  /// Frames that station's window takes before it is full: 0 while
  /// WritableTo is false.
  size_t RoomFor(uint32_t id) const;
  /// Data frames of at most paclen bytes, as Write.
  void WriteTo(uint32_t id, const uint8_t* data, size_t size);
  /// The station goes once its frames are sent and acknowledged, as Disconnect.
  /// For a station gone: what it sent and was not read is let go.
  void DisconnectStation(uint32_t id);
  /// False once the station has gone (the TNC's 'd', the receive limit, a
  /// lost TNC) or was disconnected.
  bool StationPresent(uint32_t id) const;

  /// The station served (tests).
  const StationCall& Station() const;
  /// Connected to the TNC now.
  bool Online() const { return state_ == State::kOnline; }
  bool Up() const override { return Online(); }
  /// When Service must run again at the latest, on the link's clock;
  /// UINT64_MAX for never.
  uint64_t NextDueMs() const;
  int64_t DueMs() const override {
    const uint64_t due = NextDueMs();
    return due >= static_cast<uint64_t>(kNeverDue) ? kNeverDue : static_cast<int64_t>(due);
  }

 private:
  enum class State { kOffline, kConnecting, kOnline };
  // A station served, one finishing after "D", a second station being told
  // it is busy, and one whose 'd' has gone and awaits the TNC's 'd'.
  enum class Role { kStation, kDraining, kRefusing, kClosing };
  struct Connection {
    StationCall remote;
    StationCall own;
    std::string remoteText;
    std::string ownText;
    Role role;
    AgwFlow flow;
    std::vector<std::string> queue;  // frames waiting for the window
    uint64_t deadline = 0;           // for every role but kStation
    uint32_t id = 0;
    // What a handed-over station sent that its taker has not read yet.
    std::string received{};
    size_t receivedNext = 0;
  };

  bool OpenSocket(std::string& reason);
  bool ConnectDone(std::string& reason);
  void Reconnect();
  void GoOnline();
  void Lose(const std::string& why);
  void CloseSocket();
  void ReadSocket();
  void WriteSocket();
  void Transmit(const AgwFrame& frame);
  void Handle(const AgwFrame& frame);
  void HandleConnect(const AgwFrame& frame);
  void HandleData(const AgwFrame& frame);
  void HandleDisconnect(const AgwFrame& frame);
  void HandleOutstanding(const AgwFrame& frame);
  void HandleRegistered(const AgwFrame& frame);
  void SyncRegistration();
  std::vector<StationCall> WantedCalls() const;
  bool Wanted(const StationCall& call) const;
  bool Configured(const StationCall& call) const;
  uint64_t Now() const { return static_cast<uint64_t>(now_()); }
  void Drain(Connection& connection, const char* text);
  void Queue(Connection& connection, std::string_view bytes);
  void WaitOnSocket(int timeoutMs);
  Connection* Find(const AgwFrame& frame, bool anyPort);
  void Serve(Connection& connection, uint64_t now);
  void SendQueued(Connection& connection, uint64_t now);
  // A 'Y' about the connection.
  void Ask(Connection& connection, uint64_t now);
  bool WantsPoll(const Connection& connection) const;
  void Forget(Connection* connection);
  void Close(Connection& connection, uint64_t now);
  void StartDraining(Connection& connection);
  void Admit(Connection& connection);
  void TakeIn(Connection& connection, const std::string& data);
  Connection* Served(uint32_t id);
  const Connection* Served(uint32_t id) const;
  AgwFrame To(const Connection& connection, char kind) const;
  AgwFlowLimits FlowLimits() const;
  std::string Where() const;

  AgwSettings settings_;
  NowMs now_;
  Report report_;
  Wait wait_;
  std::vector<sockaddr_storage> addresses_;
  std::vector<socklen_t> addressLengths_;
  size_t next_ = 0;  // the address to try next
  State state_ = State::kOffline;
  int fd_ = -1;
  uint64_t retryAt_ = 0;
  uint64_t connectDeadline_ = 0;
  uint64_t onlineSince_ = 0;
  uint64_t backoff_ = kAgwFirstBackoffMs;
  bool everOnline_ = false;
  bool paced_ = false;
  AgwFrameReader reader_;
  std::string out_;
  std::string broken_;  // why the socket failed, acted on by Service

  uint32_t applMask_ = 0;
  bool conok_ = false;
  Admission admission_ = Admission::kClosed;
  StationGate* gate_ = nullptr;
  std::vector<StationCall> registered_;

  std::list<Connection> connections_;
  Connection* station_ = nullptr;
  bool arrived_ = false;
  std::string received_;
  size_t receivedNext_ = 0;

  size_t handOverStations_ = 0;
  uint32_t nextId_ = 1;
  std::vector<AgwHandedStation> arrivals_;  // admitted, not taken over yet
  std::map<uint32_t, std::string> leftovers_;  // unread bytes of stations gone
  size_t served_ = 0;
};

}  // namespace korvane
