// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "node/tcp/address_rules.h"
#include "node/tcp/login_line.h"
#include "node/station_input.h"
#include "node/station_link.h"
#include "platform/posix/poll_source.h"

namespace korvane {

struct TcpLinkOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 63000;  // 0: any free port (tests)
  /// A station that has not given its callsign by then is sent away.
  int64_t loginTimeoutMs = 60000;
  /// The longest the last bytes to a station that is sent away get to leave.
  int64_t closeTimeoutMs = 30000;
  /// A station that takes no byte for this long, with bytes waiting for it,
  /// counts as lost, as a radio link whose retries ran out.
  int64_t stallTimeoutMs = 300000;
  /// Connections at a time that are still giving their callsign; they are
  /// never stations served. One more sends away the one that has waited
  /// longest: a silent one is never served, a newcomer may be a station that
  /// gives its callsign at once.
  size_t maxLogins = 64;
  /// Of those, from one address, so that one host cannot hold them all; one
  /// more sends away that address's that has waited longest.
  size_t maxLoginsPerAddress = 4;
  /// Connections at a time besides those giving their callsign: the station
  /// served and those being sent away. One more to be sent away is closed
  /// at once, without its text.
  size_t maxConnections = 64;
  size_t packetLength = 256;
  /// Station bytes held for the server before the station's TCP window closes.
  size_t receiveLimit = 65536;
  /// Bytes held for the station beyond what the kernel took before the port
  /// is told to wait.
  size_t sendLimit = 16384;
  /// Packets written back to back gather up to this many bytes before they
  /// are sent, in one send; Push sends them at once. Below sendLimit.
  size_t sendBatch = 8192;
  /// Drop the LF after every CR from the station: LinBPQ's TCP hand-over
  /// turns each CR it passes on into CR LF.
  bool dropLfAfterCr = false;
  /// 0: the link serves its one station itself. N: each admitted station is
  /// handed over (TakeHandOver), up to N at a time (SetStationsServed).
  size_t handOverStations = 0;
  /// Which addresses may connect, and how often; checked before a byte is sent.
  AddressRules addressRules;
};

/// An admitted station's connection, handed over with what came after its
/// callsign line; the descriptor is the taker's to close.
struct HandedStation {
  int fd = -1;
  StationCall call;
  std::string firstBytes;
  bool dropFirstLf = false;  // the callsign line's CR may still have its LF to come
  bool afterCr = false;      // the last byte was a CR (dropLfAfterCr)
  std::string peer;          // the remote address, for the transfer log
};

/// The TCP link: stations connect to a listening socket and give their
/// callsign as their first line, after a prompt or at once. Every connection
/// is non-blocking; the link never waits.
class TcpLink : public StationLink {
 public:
  static constexpr char kLoginPrompt[] = "Callsign:\r";
  static constexpr char kBusyText[] = "\r*** Busy: another station is being served, try later\r";
  static constexpr char kBadCallsignText[] =
      "\r*** Not a callsign: 1 to 6 letters or digits, optional -SSID 0 to 15\r";
  static constexpr char kLoginTimeoutText[] = "\r*** No callsign given in time\r";
  static constexpr char kClosedText[] = "\r*** Not accepting connections now\r";

  TcpLink(TcpLinkOptions options, NowMs now = MonotonicMs);
  ~TcpLink() override;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  /// The port listened on (the one chosen when options.port was 0).
  uint16_t ListeningPort() const { return listeningPort_; }
  /// Connections open, of every kind (tests).
  size_t Connections() const { return connections_.size(); }
  /// Station bytes in memory, the ones already read included (tests).
  size_t ReceiveHeld() const { return input_.Held(); }

  /// The next station handed over, once per station (handOverStations > 0).
  bool TakeHandOver(HandedStation& station);
  /// How many handed-over stations are still being served elsewhere.
  void SetStationsServed(size_t count) { served_ = count; }

  bool Start(std::string& error) override;
  void Service() override;
  void ServiceReady(const pollfd* ready, size_t count) override;
  int64_t DueMs() const override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  void SetAdmission(Admission admission) override { admission_ = admission; }
  void SetGate(StationGate* gate) override { gate_ = gate; }
  /// For the connections from now on.
  void SetAddressRules(const AddressRules& rules) { options_.addressRules = rules; }
  bool TakeArrival(StationCall& call) override;
  bool StationConnected() const override { return station_ != nullptr; }
  std::string StationOrigin() const override { return arrivalOrigin_; }
  size_t Read(uint8_t* data, size_t size) override;
  size_t PacketLength() const override { return options_.packetLength; }
  bool Writable() const override;
  void Write(const uint8_t* data, size_t size) override;
  void Push() override;
  void Disconnect() override;
  void Finish(int timeoutMs) override;

 private:
  enum class Phase { kLogin, kStation, kClosing };
  struct Connection {
    int fd = -1;
    Phase phase = Phase::kLogin;
    LoginLine login;
    std::string peer;     // the remote address and port, for the log
    std::string address;  // the remote address alone
    std::string out;  // bytes the kernel has not taken yet
    int64_t deadline = 0;
    int64_t lastProgressMs = 0;
    bool shutWrite = false;
    bool dead = false;
  };

  void ServiceWith(const pollfd* ready, size_t count);
  void KeepTimeLimits(Connection& connection);
  void AcceptAll();
  /// False when the address rules close it at once, without a byte.
  bool AddressMayConnect(const sockaddr_storage& peer);
  void ServiceLogin(Connection& connection);
  void ServiceStation(Connection& connection);
  /// Takes what the station has sent, as far as there is room.
  void ReceiveFrom(Connection& connection);
  void ServiceClosing(Connection& connection);
  void Admit(Connection& connection, const uint8_t* rest, size_t restSize);
  void SendAway(Connection& connection, const char* text);
  void Lose();
  bool SendOut(Connection& connection);
  void CloseDead();
  /// Connections not giving their callsign, dead ones left out.
  size_t Others() const;
  /// A login more from address is to come: the one that waited longest
  /// gives way where a bound is reached.
  void MakeRoomForLogin(const std::string& address);
  bool AllServed() const;
  void HandOver(Connection& connection, const uint8_t* rest, size_t restSize);

  TcpLinkOptions options_;
  NowMs now_;
  int listenFd_ = -1;
  uint16_t listeningPort_ = 0;
  int64_t acceptPausedUntil_ = 0;
  Admission admission_ = Admission::kClosed;
  StationGate* gate_ = nullptr;
  ConnectCounter connects_;
  /// When a busy refusal before any callsign may be logged again, per address.
  ConnectCounter busyLogged_;
  std::vector<std::unique_ptr<Connection>> connections_;
  Connection* station_ = nullptr;
  bool arrived_ = false;
  StationCall arrival_;
  StationInput input_{options_.receiveLimit, options_.dropLfAfterCr};
  std::vector<HandedStation> handed_;
  size_t served_ = 0;
  std::string arrivalOrigin_;
};

}  // namespace korvane
