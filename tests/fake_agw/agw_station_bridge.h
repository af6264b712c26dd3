#pragma once
#include <cstdint>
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
/// its connection is the station disconnecting. One station at a time.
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
  void Run();
  void FromTnc(const AgwFrame& frame);
  void Accept();
  void ReadStation();
  void EndStation(bool tellTnc);
  void Wake();

  FakeAgwTnc& tnc_;
  std::string own_;
  uint8_t radioPort_;
  size_t frameSize_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  // Only the bridge's thread touches the station's socket.
  int stationFd_ = -1;
  std::string remote_;  // the station's callsign once its line has come
  std::string line_;

  mutable std::mutex mutex_;
  std::string toStation_;  // bytes from the client not yet written
  bool closeStation_ = false;
  bool stop_ = false;
  int stations_ = 0;
};

}  // namespace korvane::testing
