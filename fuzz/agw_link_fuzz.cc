// SPDX-License-Identifier: GPL-2.0-or-later
// The AGW link against a TNC whose frames, and the server's calls between
// them, come from the fuzz input; the TNC is a socket on loopback. Checked:
// everything the link sends the TNC parses as frames of the kinds it may
// send, data frames keep to paclen, and frames for stations go only to
// stations that called.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "node/agw/agw_frame.h"
#include "node/agw/agw_link.h"

using namespace korvane;
using namespace korvane::fuzzing;

namespace {

// The TNC's side: a listener that the link connects to, accepted without
// waiting.
class TncSocket {
 public:
  TncSocket() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    Check(bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 16) == 0 &&
              getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "the fake TNC listens");
    port = ntohs(address.sin_port);
  }
  uint16_t port = 0;

  /// Takes a new connection from the link, if one waits; the old one goes.
  bool Accept() {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    Close();
    fd_ = fd;
    return true;
  }
  void Send(const std::string& bytes) {
    if (fd_ >= 0) (void)send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  std::string Receive() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = recv(fd_, buffer, sizeof buffer, 0)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int listener_ = -1;
  int fd_ = -1;
};

const char* const kCalls[] = {"G4ABC", "KORVAN", "KORVAN-1", "PA3XYZ-7", "", "BAD CALL", "KORVAN-16"};
const char kKinds[] = {'C', 'D', 'd', 'Y', 'X', 'R', 'G', 'K'};
const uint64_t kTimeSteps[] = {1, 50, 200, 1000, 10000, 60000};

std::string Call(uint8_t byte) { return kCalls[byte % (sizeof kCalls / sizeof kCalls[0])]; }

// A frame from the TNC as the input writes it: kind, port, from, to, data.
AgwFrame ReadFrame(FuzzInput& input) {
  AgwFrame frame;
  frame.kind = kKinds[input.Byte() % sizeof kKinds];
  frame.port = input.Byte() % 2;
  frame.callFrom = Call(input.Byte());
  frame.callTo = Call(input.Byte());
  const uint8_t shape = input.Byte();
  if (frame.kind == 'C' && (shape & 1)) frame.data = "*** CONNECTED To Station " + frame.callFrom + "\r";
  if (frame.kind == 'Y') frame.data = std::string(1, static_cast<char>(shape & 7)) + std::string(3, '\0');
  frame.data += input.Bytes(input.Byte());
  return frame;
}

// What the link sent the TNC, checked frame by frame.
class TncView {
 public:
  explicit TncView(const AgwSettings& settings) : settings_(settings) {}
  void Take(const std::string& bytes) {
    reader_.Feed(bytes.data(), bytes.size());
    AgwFrame frame;
    AgwFrameReader::Result result;
    while ((result = reader_.Next(frame)) == AgwFrameReader::Result::kFrame) CheckFrame(frame);
    Check(result != AgwFrameReader::Result::kBroken, "the link sends only frames");
  }
  void Lost() {
    reader_.Clear();
    fromTnc_.Clear();
  }
  /// Takes what the TNC sends the link: the stations that call. (After a
  /// broken frame nothing more is read, until the link comes back.)
  void FromTnc(const std::string& bytes) {
    fromTnc_.Feed(bytes.data(), bytes.size());
    AgwFrame frame;
    StationCall call;
    while (fromTnc_.Next(frame) == AgwFrameReader::Result::kFrame) {
      if (frame.kind == 'C' && ParseStationCall(frame.callFrom, call)) callers_.push_back(call);
    }
  }

 private:
  void CheckFrame(const AgwFrame& frame) {
    const std::string kinds = "XxDdY";
    Check(kinds.find(frame.kind) != std::string::npos, "the link sends only X, x, D, d and Y");
    Check(frame.port == settings_.radioPort, "every frame goes to the radio port of the settings");
    StationCall to;
    if (frame.kind == 'D' || frame.kind == 'd' || frame.kind == 'Y') {
      Check(ParseStationCall(frame.callTo, to) &&
                std::find(callers_.begin(), callers_.end(), to) != callers_.end(),
            "data, disconnects and queries go only to stations that called");
    }
    if (frame.kind == 'D') {
      Check(frame.pid == kAgwPidText, "data go with the PID of connected-mode text");
      Check(!frame.data.empty() && frame.data.size() <= static_cast<size_t>(settings_.paclen),
            "a data frame holds 1 to paclen bytes");
    } else {
      Check(frame.data.empty(), "frames other than data carry no data");
    }
  }
  const AgwSettings& settings_;
  AgwFrameReader reader_;
  AgwFrameReader fromTnc_;
  std::vector<StationCall> callers_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TncSocket tnc;
  FuzzInput input(data, size);
  AgwSettings settings;
  settings.port = tnc.port;
  settings.appl[0] = StationCall{"KORVAN", 0};
  settings.appl[1] = StationCall{"KORVAN", 1};
  const uint8_t options = input.Byte();
  static constexpr int kPaclens[] = {1, 16, 128, 256};
  static constexpr int kMaxframes[] = {1, 2, 4, 7};
  settings.paclen = kPaclens[options & 3];
  settings.maxframe = kMaxframes[(options >> 2) & 3];

  uint64_t now = 1000;
  std::string reported;
  {
    AgwLink link(
        settings, [&] { return static_cast<int64_t>(now); }, [&](const std::string& line) { reported = line; },
        [](std::vector<pollfd>&, int) {});
    std::string reason;
    Check(link.Start(reason), "the link reaches the fake TNC");
    tnc.Accept();
    link.SetAdmission(Admission::kOpen);
    link.SetApplications(1, true);
    TncView view(settings);
    while (!input.Empty()) {
      const uint8_t op = input.Byte();
      switch (op % 9) {
        case 0: {
          const std::string bytes = input.Bytes(input.Byte());
          tnc.Send(bytes);
          view.FromTnc(bytes);
          break;
        }
        case 1: {
          const std::string bytes = EncodeAgwFrame(ReadFrame(input));
          tnc.Send(bytes);
          view.FromTnc(bytes);
          break;
        }
        case 2: now += kTimeSteps[input.Byte() % (sizeof kTimeSteps / sizeof kTimeSteps[0])]; break;
        case 3: {
          const std::string bytes = input.Bytes(input.Byte());
          link.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
          break;
        }
        case 4: {
          uint8_t buffer[256];
          Check(link.Read(buffer, input.Byte()) <= sizeof buffer, "Read keeps to its buffer");
          break;
        }
        case 5: link.Disconnect(); break;
        case 6: {
          const uint8_t mask = input.Byte();
          const bool conok = (mask & 1) != 0;
          link.SetApplications(mask >> 1, conok);
          link.SetAdmission(conok && (mask >> 1) != 0 ? Admission::kOpen : Admission::kClosed);
          break;
        }
        case 7: {
          StationCall call;
          link.TakeArrival(call);
          break;
        }
        case 8:
          tnc.Close();
          view.Lost();
          break;
      }
      link.Service();
      // The link came back after losing the TNC: both ends start afresh.
      if (tnc.Accept()) view.Lost();
      view.Take(tnc.Receive());
      (void)link.Writable();
      (void)link.NextDueMs();
    }
  }
  tnc.Close();
  return 0;
}
