#pragma once
#include "platform/files.h"

namespace korvane {

/// Tag of the hidden file an upload arrives in. One per 8.3 name in an area:
/// while it exists, a second upload of that name is refused.
constexpr char kArrivingTag[] = "UPLOAD";

/// The hidden file in which an upload arrives before it is moved into place
/// under its name, so that nobody ever finds a part of a file.
class ArrivingUpload {
 public:
  /// path: the area path followed by the 8.3 name the file will have.
  ArrivingUpload(Files& files, const char* path) : files_(files), path_(path) {}
  /// Whatever was not moved into place is removed.
  ~ArrivingUpload() { Discard(); }
  ArrivingUpload(const ArrivingUpload&) = delete;
  ArrivingUpload& operator=(const ArrivingUpload&) = delete;

  enum class Outcome { kOk, kTaken, kFailed };

  /// Creates the hidden file; kTaken while another upload of the name runs.
  Outcome Begin();
  /// The handle the data are written to; its owner closes it.
  FileHandle Data() const { return data_; }
  /// Moves the whole file into place, never over a file: kTaken when the
  /// name appeared meanwhile, and the data are removed then.
  Outcome Place();
  /// Removes the data. The handle of Data() must be closed by then.
  void Discard();

 private:
  void Release();

  Files& files_;
  const char* path_;
  FileHandle data_ = kNoFile;
  // A second handle that keeps the file claimed after the data handle is
  // closed at the end of file, until the file is in place or gone.
  FileHandle claim_ = kNoFile;
  bool present_ = false;
};

}  // namespace korvane
