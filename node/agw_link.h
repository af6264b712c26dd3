#pragma once
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "node/agw_call.h"
#include "node/agw_flow.h"
#include "node/agw_frame.h"
#include "node/agw_settings.h"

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
/// At the end of the program, the last frames may take this long to leave.
constexpr uint64_t kAgwFlushLimitMs = 5000;
/// The text a second station gets before it is disconnected.
constexpr std::string_view kAgwBusyText = "\rSorry, busy with another station. Please try later.\r";

/// The station side of the node substitute over AGW: one TCP connection to a
/// TNC (Dire Wolf, QtSoundModem, LinBPQ...), the callsigns of the
/// applications registered there, and one station served at a time.
///
/// Nothing here waits: Pump does what the socket and the clock allow and
/// returns. The owner watches PollFd and calls Pump again by NextDueMs.
class AgwLink {
 public:
  using Now = std::function<uint64_t()>;
  using Report = std::function<void(const std::string&)>;

  /// now: a monotonic clock in milliseconds; report: one line for the operator.
  AgwLink(const AgwSettings& settings, Now now, Report report);
  ~AgwLink();
  AgwLink(const AgwLink&) = delete;
  AgwLink& operator=(const AgwLink&) = delete;

  /// Connects to the TNC, waiting at most connectLimitMs of real time. False
  /// with the reason when the TNC cannot be reached.
  bool Start(std::string& reason, int connectLimitMs = 5000);
  /// The TNC's APPL mask and CONOK: while the mask selects a callsign and
  /// CONOK is on, that callsign is registered; otherwise it is withdrawn.
  void SetAccepting(uint8_t applMask, bool conok);
  /// Reads, answers, sends what may go, keeps the time limits, reconnects.
  void Pump();

  /// A station is connected and served.
  bool HasStation() const { return station_ != nullptr; }
  const AgwCall& Station() const;
  /// Counts the stations that have become the served one, so the owner can
  /// tell a new station from the one it knew.
  uint64_t StationSerial() const { return stationSerial_; }
  /// The station's bytes not yet taken.
  std::string& Received() { return received_; }
  /// The station's frames may not go yet: the window is full.
  bool Congested() const;
  /// One data frame to the station (at most paclen bytes); dropped when no
  /// station is there. Queued, not lost, when the window is full.
  void Send(std::string_view data);
  /// The station is to go: its frames are sent and acknowledged first.
  void Disconnect();
  /// Bytes per data frame.
  size_t PacketLength() const { return static_cast<size_t>(settings_.paclen); }

  /// No connection of any kind is left to finish.
  bool Quiet() const { return connections_.empty() && out_.empty(); }
  /// At the end of the program: lets the connections finish (bounded by
  /// their own limits), withdraws every callsign and closes. wait is called
  /// between pumps with the longest wait in milliseconds.
  void Finish(const std::function<void(int fd, short events, int timeoutMs)>& wait);

  /// What to watch for the next Pump: the socket (-1 when none) and events.
  pollfd PollFd() const;
  /// When Pump must run again at the latest, on the link's clock; UINT64_MAX for never.
  uint64_t NextDueMs() const;
  bool Online() const { return state_ == State::kOnline; }

 private:
  enum class State { kOffline, kConnecting, kOnline };
  // A station served, one finishing after "D", a second station being told
  // it is busy, and one whose 'd' has gone and awaits the TNC's 'd'.
  enum class Role { kStation, kDraining, kRefusing, kClosing };
  struct Connection {
    AgwCall remote;
    AgwCall own;
    std::string remoteText;
    std::string ownText;
    Role role;
    AgwFlow flow;
    std::vector<std::string> queue;  // frames waiting for the window
    uint64_t deadline = 0;           // for every role but kStation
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
  std::vector<AgwCall> WantedCalls() const;
  bool Wanted(const AgwCall& call) const;
  bool Configured(const AgwCall& call) const;
  Connection* Find(const AgwFrame& frame, bool anyPort);
  void Serve(Connection& connection, uint64_t now);
  void SendQueued(Connection& connection, uint64_t now);
  bool WantsPoll(const Connection& connection) const;
  void Forget(Connection* connection);
  void Close(Connection& connection, uint64_t now);
  AgwFrame To(const Connection& connection, char kind) const;
  uint64_t PaceMs() const;
  std::string Where() const;

  AgwSettings settings_;
  Now now_;
  Report report_;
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
  std::string broken_;  // why the socket failed, acted on by Pump

  uint8_t applMask_ = 0;
  bool conok_ = false;
  std::vector<AgwCall> registered_;

  std::list<Connection> connections_;
  Connection* station_ = nullptr;
  uint64_t stationSerial_ = 0;
  std::string received_;
};

}  // namespace korvane
