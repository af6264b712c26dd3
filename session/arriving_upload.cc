#include "session/arriving_upload.h"

namespace korvane {

ArrivingUpload::Outcome ArrivingUpload::Begin() {
  bool taken = false;
  data_ = files_.CreateHidden(path_, kArrivingTag, taken);
  if (data_ == kNoFile) return taken ? Outcome::kTaken : Outcome::kFailed;
  present_ = true;
  claim_ = files_.Duplicate(data_);
  if (claim_ == kNoFile) {
    files_.Close(data_);
    data_ = kNoFile;
    Discard();
    return Outcome::kFailed;
  }
  return Outcome::kOk;
}

ArrivingUpload::Outcome ArrivingUpload::Place() {
  if (!present_) return Outcome::kFailed;
  bool taken = false;
  const bool placed = files_.MoveIntoPlace(path_, kArrivingTag, taken);
  if (placed) present_ = false;
  Release();
  if (placed) return Outcome::kOk;
  Discard();
  return taken ? Outcome::kTaken : Outcome::kFailed;
}

void ArrivingUpload::Discard() {
  Release();
  if (present_) files_.RemoveHidden(path_, kArrivingTag);
  present_ = false;
}

void ArrivingUpload::Release() {
  if (claim_ != kNoFile) files_.Close(claim_);
  claim_ = kNoFile;
  data_ = kNoFile;
}

}  // namespace korvane
