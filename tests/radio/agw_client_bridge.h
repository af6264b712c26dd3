// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "node/agw/agw_frame.h"

namespace korvane::testing {

/// Puts a TCP station program (korvane-station) on the air through a real
/// TNC: the program connects here and sends its callsign line; the bridge
/// registers that callsign with the TNC over AGW, connects to the server's
/// callsign, and then carries the program's bytes as 'D' frames (at most
/// frameSize each, at most kMaxOutstanding unacknowledged) and the
/// station's 'D' frames back as bytes. A 'd' from the TNC closes the
/// program's connection; the program closing it sends 'd'.
class AgwClientBridge {
 public:
  static constexpr uint32_t kMaxOutstanding = 8;

  AgwClientBridge(uint16_t agwPort, std::string serverCall, size_t frameSize = 128);
  ~AgwClientBridge();
  AgwClientBridge(const AgwClientBridge&) = delete;
  AgwClientBridge& operator=(const AgwClientBridge&) = delete;

  std::string Address() const;
  /// What happened, one line per event, for failure messages.
  std::string Log() const;

 private:
  void Run();
  bool ConnectTnc();
  void Accept();
  void FromProgram();
  void FromTnc();
  void FromProgramPending();
  void Handle(const AgwFrame& frame);
  void SendFrame(const AgwFrame& frame);
  void CloseProgram();
  void Note(const std::string& line);

  uint16_t agwPort_;
  std::string server_;
  size_t frameSize_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  // The bridge's thread alone touches these.
  int tncFd_ = -1;
  int programFd_ = -1;
  AgwFrameReader reader_;
  std::string own_;    // the program's callsign once its line has come
  std::string line_;
  bool linked_ = false;  // the TNC reported the connection up
  std::string pending_;  // program bytes waiting for the link or the window
  uint32_t outstanding_ = 0;
  bool polling_ = false;
  int64_t nextPollMs_ = 0;

  mutable std::mutex mutex_;
  std::string log_;
  bool stop_ = false;
};

}  // namespace korvane::testing
