// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "platform/files.h"
#include "yapp/transfer_engine.h"

namespace korvane {

/// Tag of the hidden file an upload arrives in. One per 8.3 name in an area:
/// while it exists, a second upload of that name is refused.
constexpr char kArrivingTag[] = "UPLOAD";

/// Tags of the data broken uploads left for their resume begin so:
/// "P.<announced size>.<CALLSIGN>", one per file, size and station.
constexpr char kKeptTagStart[] = "P.";

/// The hidden file in which an upload arrives before it is moved into place
/// under its name, so that nobody ever finds a part of a file. With extended
/// YAPP it also takes up what a broken upload of the same station left, and
/// keeps what a broken upload leaves.
class ArrivingUpload : public ResumeSource {
 public:
  /// path: the area path followed by the 8.3 name the file will have.
  /// callsign: the station, when data may be kept and resumed; else null.
  ArrivingUpload(Files& files, const char* path, const char* callsign = nullptr);
  /// Whatever was not moved into place or kept is removed.
  ~ArrivingUpload() override { Discard(); }
  ArrivingUpload(const ArrivingUpload&) = delete;
  ArrivingUpload& operator=(const ArrivingUpload&) = delete;

  enum class Outcome { kOk, kTaken, kFailed };

  /// Creates the hidden file; kTaken while another upload of the name runs.
  Outcome Begin();
  /// The handle the data are written to; its owner closes it.
  FileHandle Data() const { return data_; }
  /// Data kept for this station and size; the handle writes on after them.
  int64_t Resume(int64_t size, FileHandle& file) override;
  /// Moves the whole file into place, never over a file: kTaken when the
  /// name appeared meanwhile, and the data are removed then.
  Outcome Place();
  /// Keeps the data for a resume of an upload announced with this size;
  /// without a callsign they are removed instead. Handles closed by then.
  void Keep(int64_t announcedSize);
  /// Removes the data, kept ones taken up included. Handles closed by then.
  void Discard();

 private:
  /// The tag of kept data; false when the station's callsign cannot be one.
  bool KeptTag(int64_t size, char* tag) const;
  /// Removes what is neither in place nor kept, lets go of the claims.
  void Finish();

  Files& files_;
  const char* path_;
  const char* callsign_;
  FileHandle data_ = kNoFile;
  // A second handle that keeps the file claimed after the data handle is
  // closed at the end of file, until the file is in place or gone.
  FileHandle claim_ = kNoFile;
  bool present_ = false;
  // The kept data taken up, when Resume took some, and the claim on them
  // that outlives the data handle.
  char resumedTag_[kHiddenTagMax + 1] = {};
  FileHandle keptClaim_ = kNoFile;
};

}  // namespace korvane
