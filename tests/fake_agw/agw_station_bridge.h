// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "tests/fake_agw/fake_agw_tnc.h"

namespace korvane::testing {

/// Puts a TCP station program (korvane-station) on the air of a fake TNC.
/// The program connects here as it would to the TCP link and sends its
/// callsign line; that becomes an incoming connect from the callsign to
/// ownCall, the program's bytes reach the AGW client as 'D' frames (at most
/// frameSize bytes each, as a TNC delivers received I-frames), and the
/// client's 'D' frames to the station come back to the program as bytes.
/// The client's 'd' closes the program's connection; the program closing
/// its connection is the station disconnecting. Any number of programs at
/// once, each its own station, told apart by callsign; a program giving a
/// callsign already on the air through the bridge is closed at once.
class AgwStationBridge {
 public:
  AgwStationBridge(FakeAgwTnc& tnc, std::string ownCall, uint8_t radioPort = 0, size_t frameSize = 256);
  ~AgwStationBridge();
  AgwStationBridge(const AgwStationBridge&) = delete;
  AgwStationBridge& operator=(const AgwStationBridge&) = delete;

  /// "127.0.0.1:PORT" for the station program.
  std::string Address() const;
  uint16_t Port() const { return port_; }
  /// Stations that have connected through the bridge so far.
  int Stations() const;

 private:
  // One program's connection. Only the bridge's thread touches fd and line,
  // and adds or removes stations; the rest is under mutex_.
  struct Station {
    int fd = -1;
    std::string line;
    std::string remote;      // the station's callsign once its line has come
    std::string toStation;   // bytes from the client not yet written
    bool closeStation = false;
  };

  void Run();
  void FromTnc(const AgwFrame& frame);
  void Accept();
  /// False once the station has ended.
  bool ReadStation(Station& station);
  bool WriteStation(Station& station);
  void EndStation(std::list<Station>::iterator station, bool tellTnc);
  void Wake();

  FakeAgwTnc& tnc_;
  std::string own_;
  uint8_t radioPort_;
  size_t frameSize_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex mutex_;
  std::list<Station> stations_;
  bool stop_ = false;
  int connected_ = 0;
};

}  // namespace korvane::testing
