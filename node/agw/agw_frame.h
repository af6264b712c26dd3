// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {

/// Every AGW frame starts with this many header bytes, then DataLen data bytes.
constexpr size_t kAgwHeaderSize = 36;
/// Room for "CALL-nn" and its NUL in a callsign field.
constexpr size_t kAgwCallField = 10;
/// The largest DataLen taken from a server. Dire Wolf sends at most 2048 per
/// frame; anything far beyond that is a broken stream, not a frame to buffer.
constexpr uint32_t kAgwMaxDataLen = 8192;
/// The PID of connected-mode data.
constexpr uint8_t kAgwPidText = 0xF0;

/// The frame kinds this link sends or reads.
namespace agw_kind {
constexpr char kRegister = 'X';
constexpr char kUnregister = 'x';
constexpr char kConnected = 'C';
constexpr char kData = 'D';
constexpr char kDisconnect = 'd';
constexpr char kOutstanding = 'Y';
constexpr char kVersion = 'R';
constexpr char kPorts = 'G';
}  // namespace agw_kind

/// One AGW frame. The callsigns are the texts of their fields, up to the
/// first NUL; data is binary.
struct AgwFrame {
  uint8_t port = 0;
  char kind = 0;
  uint8_t pid = 0;
  std::string callFrom;
  std::string callTo;
  std::string data;

  bool operator==(const AgwFrame&) const = default;
};

/// The frame as it goes on the wire, header and data in one piece, so that
/// it can leave with a single send(). Callsigns longer than 9 characters are cut.
std::string EncodeAgwFrame(const AgwFrame& frame);

/// Takes a byte stream from a server and gives the frames in it.
class AgwFrameReader {
 public:
  enum class Result { kFrame, kNeedMore, kBroken };

  /// Appends received bytes.
  void Feed(const char* bytes, size_t count);
  /// The next whole frame. kBroken when a header announces more than
  /// kAgwMaxDataLen bytes: the stream cannot be trusted after that.
  Result Next(AgwFrame& frame);
  /// Bytes held that do not yet make a frame.
  size_t Pending() const { return buffer_.size() - start_; }
  void Clear();

 private:
  std::string buffer_;
  size_t start_ = 0;
};

}  // namespace korvane
