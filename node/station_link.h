// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "node/station_call.h"
#include "node/station_gate.h"
#include "platform/posix/poll_source.h"

namespace korvane {

/// Who may come in, as the TNC port decides it from its commands and from
/// the station it holds: the link applies it to every station that arrives.
enum class Admission {
  kOpen,    // an application registered, CONOK ON, nobody served
  kBusy,    // a station is being served: others are told so and sent away
  kClosed,  // no application registered, CONOK OFF or the server stopping
};

/// What carries the stations' bytes to the TNC port: a TCP listener, an AGW
/// TNC. The port (TncPort) keeps the TNC's modes, commands and buffers; a
/// link only moves bytes and reports who is there. Nothing here blocks.
class StationLink {
 public:
  virtual ~StationLink() = default;

  /// Starts listening or connecting; false with the reason when it cannot.
  virtual bool Start(std::string& error) = 0;
  /// Does whatever non-blocking work is due: accepts, reads, writes, timers.
  virtual void Service() = 0;
  /// Descriptors worth waking for (see PollSource::AddPollFds).
  virtual void AddPollFds(std::vector<pollfd>& fds) = 0;
  /// After a look at the descriptors (see PollSource::ServiceReady).
  virtual void ServiceReady(const pollfd* ready, size_t count) {
    (void)ready;
    (void)count;
    Service();
  }
  /// When Service must run at the latest, on the link's clock; kNeverDue
  /// when only a descriptor brings work.
  virtual int64_t DueMs() const { return kNeverDue; }

  /// Set whenever the port's view changes; kClosed until the first call.
  virtual void SetAdmission(Admission admission) = 0;
  /// The APPL mask and CONOK as the TNC commands set them, for links that
  /// register a callsign per application (AGW); the TCP link needs only the
  /// admission.
  virtual void SetApplications(uint32_t applMask, bool conok) {
    (void)applMask;
    (void)conok;
  }
  /// Asked about each station once its callsign is known, told of each
  /// one turned away by a rule; null: every station is served. Links that
  /// are handed a station already admitted need none.
  virtual void SetGate(StationGate* gate) { (void)gate; }
  /// A station that was admitted since the last call: true once per station.
  /// It is then the link's station until Disconnect() or until it is lost.
  virtual bool TakeArrival(StationCall& call) = 0;
  /// True while the station is still connected.
  virtual bool StationConnected() const = 0;
  /// While the link can bring no station, what it waits for ("the TNC at
  /// 127.0.0.1:8000"), for the service manager's status; empty while it can.
  virtual std::string WaitingFor() const { return std::string(); }
  /// Where the station last admitted came from, for the transfer log
  /// ("127.0.0.1:41234", "AGW radio port 0"); empty when unknown.
  virtual std::string StationOrigin() const { return std::string(); }
  /// True while stations can come: listening, or connected to the TNC.
  virtual bool Up() const { return true; }

  /// Moves up to size received bytes of the station into data; the count.
  virtual size_t Read(uint8_t* data, size_t size) = 0;
  /// The most bytes one packet to the station holds.
  virtual size_t PacketLength() const = 0;
  /// False while the link is congested: the port then holds its bytes and
  /// the server waits. Nothing is dropped.
  virtual bool Writable() const = 0;
  /// Takes one packet (at most PacketLength bytes) for the station, whole.
  /// A link may gather packets written back to back until Push.
  virtual void Write(const uint8_t* data, size_t size) = 0;
  /// The program is about to wait: every packet written leaves now, as far
  /// as the link can take it.
  virtual void Push() {}
  /// Sends what was written, then ends the station's connection. The station
  /// counts as gone at once; the sending may finish later.
  virtual void Disconnect() = 0;

  /// The end of the program: gives what is still being sent up to
  /// timeoutMs to leave, then closes everything.
  virtual void Finish(int timeoutMs) = 0;
};

}  // namespace korvane
