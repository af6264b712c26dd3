// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/arriving_upload.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace korvane {

namespace {

// A callsign as a tag holds it: letters in capitals, digits and '-'.
bool TagCallsign(const char* callsign, char* out, size_t room) {
  size_t at = 0;
  for (const char* c = callsign; *c != '\0'; ++c) {
    char up = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    const bool fits = (up >= 'A' && up <= 'Z') || (up >= '0' && up <= '9') || up == '-';
    if (!fits || at + 1 >= room) return false;
    out[at++] = up;
  }
  out[at] = '\0';
  return at > 0;
}

bool SameName(const char* a, const char* b) {
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (; *a != '\0' && up(*a) == up(*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

// The size of a hidden file of path's name with this tag; -1 when none.
int64_t HiddenSize(Files& files, const char* path, const char* tag) {
  const char* name = path + std::strlen(path);
  while (name > path && name[-1] != '/' && name[-1] != '\\') --name;
  char directory[256];
  const size_t length = static_cast<size_t>(name - path);
  if (length >= sizeof directory) return -1;
  std::memcpy(directory, path, length);
  directory[length] = '\0';
  HiddenEntry entry;
  for (bool more = files.FindFirstHidden(directory, entry); more; more = files.FindNextHidden(entry)) {
    if (std::strcmp(entry.tag, tag) == 0 && SameName(entry.name, name)) return entry.size;
  }
  return -1;
}

}  // namespace

ArrivingUpload::ArrivingUpload(Files& files, const char* path, const char* callsign)
    : files_(files), path_(path), callsign_(callsign) {}

ArrivingUpload::Outcome ArrivingUpload::Begin() {
  bool taken = false;
  data_ = files_.CreateHidden(path_, kArrivingTag, taken);
  if (data_ == kNoFile) return taken ? Outcome::kTaken : Outcome::kFailed;
  present_ = true;
  claim_ = files_.Duplicate(data_);
  if (claim_ == kNoFile) {
    files_.RemoveHeldHidden(path_, kArrivingTag, data_);
    present_ = false;
    files_.Close(data_);
    data_ = kNoFile;
    return Outcome::kFailed;
  }
  return Outcome::kOk;
}

bool ArrivingUpload::KeptTag(int64_t size, char* tag) const {
  char call[kHiddenTagMax + 1];
  if (callsign_ == nullptr || !TagCallsign(callsign_, call, sizeof call)) return false;
  const int length = std::snprintf(tag, kHiddenTagMax + 1, "%s%" PRId64 ".%s", kKeptTagStart, size, call);
  return length > 0 && length <= kHiddenTagMax;
}

int64_t ArrivingUpload::Resume(int64_t size, FileHandle& file) {
  char tag[kHiddenTagMax + 1];
  if (!present_ || resumedTag_[0] != '\0' || !KeptTag(size, tag)) return 0;
  const int64_t held = HiddenSize(files_, path_, tag);
  if (held <= 0 || held > size) return 0;
  const FileHandle kept = files_.OpenHidden(path_, tag);
  if (kept == kNoFile) return 0;
  if (files_.Seek(kept, held) != held) {
    files_.Close(kept);
    return 0;
  }
  keptClaim_ = files_.Duplicate(kept);
  if (keptClaim_ == kNoFile) {
    files_.Close(kept);
    return 0;
  }
  std::memcpy(resumedTag_, tag, sizeof tag);
  // The data go on in the kept file; the claim stays on the arriving one.
  files_.Close(data_);
  data_ = kept;
  file = kept;
  return held;
}

ArrivingUpload::Outcome ArrivingUpload::Place() {
  if (!present_) return Outcome::kFailed;
  const char* tag = resumedTag_[0] != '\0' ? resumedTag_ : kArrivingTag;
  bool taken = false;
  if (!files_.MoveIntoPlace(path_, tag, taken)) {
    Discard();
    return taken ? Outcome::kTaken : Outcome::kFailed;
  }
  if (resumedTag_[0] != '\0') {
    resumedTag_[0] = '\0';
  } else {
    present_ = false;
  }
  Finish();
  return Outcome::kOk;
}

void ArrivingUpload::Keep(int64_t announcedSize) {
  char tag[kHiddenTagMax + 1];
  if (!present_ || !KeptTag(announcedSize, tag)) {
    Discard();
    return;
  }
  // Data taken up stay where they are; new ones get the kept tag, while
  // still claimed, so that no sweep of leftovers takes them meanwhile.
  if (resumedTag_[0] != '\0') {
    resumedTag_[0] = '\0';
  } else if (files_.RenameHidden(path_, kArrivingTag, tag)) {
    present_ = false;
  } else {
    Discard();
    return;
  }
  Finish();
}

void ArrivingUpload::Discard() { Finish(); }

// What is still to go is removed through the claims held on it, before
// they are let go: a claim let go may still hold for a moment, and a
// claimed file is never removed.
void ArrivingUpload::Finish() {
  if (resumedTag_[0] != '\0') files_.RemoveHeldHidden(path_, resumedTag_, keptClaim_);
  resumedTag_[0] = '\0';
  if (present_) files_.RemoveHeldHidden(path_, kArrivingTag, claim_);
  present_ = false;
  if (keptClaim_ != kNoFile) files_.Close(keptClaim_);
  if (claim_ != kNoFile) files_.Close(claim_);
  keptClaim_ = kNoFile;
  claim_ = kNoFile;
  data_ = kNoFile;
}

}  // namespace korvane
