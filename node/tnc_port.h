// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "node/station_link.h"
#include "platform/node_host.h"

namespace korvane {

/// The node's host port: the TNC's modes and commands, the station's
/// buffers and the connection query, on top of any StationLink.
///
/// After CommandMode(), text up to each CR is a TNC command (ECHO, APPL $hh,
/// MONITOR, CONOK, TRANS, D). TRANS and a new station put the port in data
/// mode, where every byte value passes unchanged both ways. Answers to
/// commands wait in the receive direction for the server to drain.
/// Stations are admitted only while an application is registered (APPL
/// mask not 0) and CONOK is ON, one at a time: the port holds its station
/// from its arrival until the server's D, so a station that arrives while a
/// session is still winding down never lands in that session.
/// Sent bytes are held and leave a packet at a time: when a packet is full,
/// or when the program waits (Flush). While the link is congested the take
/// bits stay clear; nothing is dropped.
class TncPort {
 public:
  static constexpr char kUnknownCommand[] = "?EH\r";
  /// The SI the connection query gives while a station is connected.
  static constexpr uint16_t kConnectionSi = 0x0100;
  static constexpr size_t kMaxCommandLine = 128;
  /// After a stop, a congested link still takes this much more from the
  /// program: room for its last words (a transfer's cancel with its reason),
  /// which leave with the disconnect.
  static constexpr size_t kStopRoom = 512;

  explicit TncPort(StationLink& link);
  TncPort(const TncPort&) = delete;
  TncPort& operator=(const TncPort&) = delete;

  // The per-byte calls: a fast path here for a station byte waiting or
  // room for one more (the ranges of Buffers()), the rest out of line.
  uint16_t Status() {
    uint16_t bits = InputWaiting() ? kStatusByteWaiting : 0;
    if (CanTake()) bits |= kStatusCanTake | kStatusCanTakeToo;
    return bits;
  }
  uint8_t Receive() {
    if (buffers_.receive < buffers_.receiveEnd) return *buffers_.receive++;
    return ReceiveSlow();
  }
  void Send(uint8_t byte) {
    if (buffers_.send < buffers_.sendEnd) {
      *buffers_.send++ = byte;
      return;
    }
    SendSlow(byte);
  }
  /// The station's bytes and the room for more, while no mode, command or
  /// full packet stands in the way; every call below keeps them right.
  PortBuffers& Buffers() { return buffers_; }
  void CommandMode();
  ConnectionInfo QueryConnection();

  /// Takes in what the link reports: a new station, a lost one.
  void Update();
  /// The program waits: held bytes leave now, if the link takes them, and
  /// the link sends every packet it gathered.
  void Flush();
  /// A received byte (or a command answer) is there for Receive.
  bool InputWaiting() {
    if (buffers_.receive < buffers_.receiveEnd) return true;
    return InputWaitingSlow();
  }
  /// A stop request: no new station, the one held counts as gone, and
  /// sending never waits any more.
  void Stop();

  /// From the first report of a station to the server until its D.
  bool SessionActive() const { return reported_; }
  bool InCommandMode() const { return commandMode_; }
  bool Echo() const { return echo_; }
  bool Monitor() const { return monitor_; }
  bool ConOk() const { return conok_; }
  uint32_t ApplMask() const { return applMask_; }
  Admission CurrentAdmission() const { return admission_; }
  size_t Held() const { return static_cast<size_t>(buffers_.send - tx_.data()); }

 private:
  void CommandByte(uint8_t byte);
  void RunCommand(const std::string& line);
  bool SetSwitch(const std::string& argument, bool& setting, const char* name);
  void Disconnect();
  void Release();
  void HandOff();
  bool CanTake() {
    if (commandMode_ || !attached_ || lost_ || Held() < packetLength_) return true;
    return CanTakeSlow();
  }
  bool CanTakeSlow();
  bool InputWaitingSlow();
  uint8_t ReceiveSlow();
  void SendSlow(uint8_t byte);
  bool StationBytesFlow() const { return !commandMode_ && attached_ && !stopping_; }
  void Answer(const std::string& text);
  void Hold(uint8_t byte);
  void DropHeld(size_t count);
  void ClearReceived() {
    buffers_.receive = rx_;
    rxEnd_ = 0;
  }
  void OpenBuffers();
  void UpdateAdmission();

  StationLink& link_;
  size_t packetLength_;  // the link's, which never changes
  bool commandMode_ = true;
  bool echo_ = false;
  bool monitor_ = false;
  bool conok_ = false;
  uint32_t applMask_ = 0;
  bool stopping_ = false;
  uint32_t announcedMask_ = 0;
  bool announcedConok_ = false;
  Admission admission_ = Admission::kClosed;

  std::string commandLine_;
  bool commandTooLong_ = false;
  std::deque<uint8_t> answers_;

  bool attached_ = false;  // a station held, from its arrival until D
  bool reported_ = false;  // the server has been told of it
  bool lost_ = false;      // the link no longer has it
  bool abandoned_ = false;  // a stop dropped bytes for it: it gets no more
  uint8_t address_[7] = {};
  static constexpr size_t kRefill = 4096;
  static constexpr int kLooksPerRead = 64;
  uint8_t rx_[kRefill];
  size_t rxEnd_ = 0;  // rx_ holds the station's bytes up to here
  int looksBeforeRead_ = 0;
  std::vector<uint8_t> tx_;  // the bytes held, up to buffers_.send
  // The next byte to receive and the end of the held ones always; the ends
  // of the ranges only while the fast path may use them.
  PortBuffers buffers_;
};

}  // namespace korvane
