// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_station.h"
#include "platform/sim/station_in_front.h"

namespace korvane {

/// The stages of a YAPP transfer at which the station answers.
enum class PeerStage {
  kInit,    // downloading: ENQ 01 came; uploading: "Ready to receive file" came
  kHeader,  // downloading: the header came; uploading: ACK 01 came
  kData,    // uploading: ACK 02 came, the data are due
  kEof,     // downloading: ETX 01 came; uploading: ACK 03 came, EOT 01 is due
  kEot,     // downloading: EOT 01 came
  kNever,   // past every stage
};

/// A station's side of YAPP for tests, watching what the server sends over
/// the simulated node and answering a little later, as a station would.
/// It sits between the server and the SimStation, passing every call on.
class YappTestPeer : public sim::StationInFront {
 public:
  YappTestPeer(sim::SimStation& station, sim::SimClock& clock)
      : StationInFront(station), clock_(clock) {}

  // Driving API.
  /// The next transfer is a download: the peer receives whatever file comes.
  void Download();
  /// The next transfer is an upload of these bytes, announced under name.
  void Upload(const std::string& name, const std::string& bytes);
  /// The prompt the server sends; at each one the peer types its next line.
  std::string prompt;
  /// Types a command line (its CR added) at the next free prompt.
  void Type(const std::string& line);
  /// Types a command line, then receives the file that comes; cancels or
  /// falls silent at the stages given.
  void TypeDownload(const std::string& line, PeerStage cancelAt = PeerStage::kNever,
                    PeerStage silentFrom = PeerStage::kNever);
  /// Types a command line, then uploads these bytes under name.
  void TypeUpload(const std::string& line, const std::string& name, const std::string& bytes,
                  PeerStage cancelAt = PeerStage::kNever,
                  PeerStage silentFrom = PeerStage::kNever);
  /// Lines not typed yet.
  size_t LinesLeft() const { return lines_.size(); }
  /// Another station takes over: a packet the last one was taking apart,
  /// and its text, are forgotten.
  void NewStation();
  /// From this stage on the peer says nothing more.
  PeerStage silentFrom = PeerStage::kNever;
  /// At this stage the peer cancels (CAN with no reason) instead of answering.
  PeerStage cancelAt = PeerStage::kNever;
  /// How long after the server's packet the answer is due.
  uint64_t answerDelayMs = 10;

  /// The size text of the upload's header; empty: the true size. A station
  /// that does not know the size says 0, one that lies anything.
  std::string announcedSize;

  // Extended YAPP as an uploading station speaks it.
  /// Headers carry this date field; empty: none, as in plain YAPP.
  std::string dateField;
  /// The upload falls silent once this many bytes of data went out.
  size_t silentAfter = std::string::npos;
  /// The checksum of the data packet that starts at this offset is wrong.
  size_t badChecksumAt = std::string::npos;
  /// Where the server's resume answer had the upload go on; npos: none came
  /// in this upload.
  size_t resumedAt = std::string::npos;
  /// False: the station cannot resume (as the Linux `call`, it stops at any
  /// NAK to its header): it sends insteadOfResume, if anything, and falls
  /// silent.
  bool takesResume = true;
  std::string insteadOfResume;
  /// When the upload falls silent (silentAfter, or a resume not taken), the
  /// station drops the link a second later.
  bool dropsWhenSilent = false;

  // What the peer received as the downloading station.
  std::string headerName;
  std::string headerSize;
  std::string data;
  bool eofSeen = false;
  bool eotSeen = false;
  /// Packets the server sent, by lead byte, and a NAK's reason.
  int cancels = 0;
  int cancelAcks = 0;
  std::string nakReason;

  void Send(uint16_t unit, uint8_t byte) override;

 private:
  enum class Role { kNone, kDownload, kUpload };
  struct Line {
    std::string text;
    Role role;
    std::string name;
    std::string bytes;
    PeerStage cancelAt;
    PeerStage silentFrom;
  };
  void TypeNext();
  void Take(uint8_t byte);
  void Packet();
  void OnDownloadPacket(uint8_t lead, uint8_t second);
  void OnUploadPacket(uint8_t lead, uint8_t second);
  /// Answers for a stage unless silent or cancelling there.
  void Answer(PeerStage stage, const std::string& bytes);
  void SendData(size_t from = 0, bool checksums = false);
  void FallSilentInTheUpload();

  sim::SimClock& clock_;
  Role role_ = Role::kNone;
  std::string uploadName_;
  std::string uploadBytes_;
  bool silent_ = false;
  // The packet being taken apart.
  std::string packet_;
  size_t packetNeeds_ = 0;
  std::string text_;  // the latest text bytes outside packets
  std::deque<Line> lines_;
};

}  // namespace korvane
