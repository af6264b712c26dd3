// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace korvane::sim {

namespace fs = std::filesystem;

namespace {

// Passes file calls on to another Files and makes chosen ones fail. A counted call goes through
// Fails, which records its kind and says whether its number is the one to fail; byte limits and
// flags add faults of their own. Handles that were opened enter open_ and leave it in Close.
// Hidden files also get a time of last change in stamps_, under a key of path and tag, from which
// the searches work out an age when agingClock is set. TempDir supplies a directory on the real
// disk, and two counting functions show what was left behind.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One hidden file, however its path is spelt in letter case.
std::string HiddenKey(const std::string& path, const char* tag) { return Upper(path) + "~" + tag; }

}  // namespace

FileHandle SimFiles::OpenRead(const char* path) {
  // The fault is decided before the base is asked, so a failed call opens nothing and leaves open_
  // as it was.
  if (Fails("OpenRead")) return kNoFile;
  FileHandle file = base_.OpenRead(path);
  if (file != kNoFile) open_.insert(file);
  return file;
}

FileHandle SimFiles::OpenOwnFile(const char* path) {
  FileHandle file = base_.OpenOwnFile(path);
  if (file != kNoFile) open_.insert(file);
  return file;
}

FileHandle SimFiles::Create(const char* path) {
  // Asked before failCreates, so that a create refused by that flag still takes its number in
  // operations.
  if (Fails("Create")) return kNoFile;
  if (failCreates) return kNoFile;
  FileHandle file = base_.Create(path);
  if (file != kNoFile) open_.insert(file);
  return file;
}

// Past the limit the part that still fits is read and the call fails, as a
// bad sector would make it.
int64_t SimFiles::Read(FileHandle file, uint8_t* buffer, size_t count) {
  if (Fails("Read")) return -1;
  size_t allowed = count;
  if (failReadsAfter >= 0) {
    // With failReadsAfter 6, 4 bytes read and 4 wanted, 2 are allowed. The lower bound of 0 covers
    // a total that is already past the limit, where the difference is negative.
    allowed = static_cast<size_t>(std::clamp<int64_t>(failReadsAfter - read, 0,
                                                      static_cast<int64_t>(count)));
  }
  int64_t got = allowed > 0 ? base_.Read(file, buffer, allowed) : 0;
  // Counted even when the call goes on to report failure, so that the next call finds the limit
  // used up.
  if (got > 0) read += got;
  if (got < 0) return got;
  // Fewer bytes than allowed means that the data ended before the limit, which is an ordinary
  // short read. Once nothing is allowed, got and allowed are both 0 and the call fails, even at
  // the end of the file.
  if (allowed < count && static_cast<size_t>(got) == allowed) return -1;
  return got;
}

// Past the limit the part that still fits is written and the call fails, as
// on a disk that fills up.
int64_t SimFiles::Write(FileHandle file, const uint8_t* buffer, size_t count) {
  if (Fails("Write")) return -1;
  size_t allowed = count;
  if (failWritesAfter >= 0) {
    allowed = static_cast<size_t>(std::clamp<int64_t>(failWritesAfter - written, 0,
                                                      static_cast<int64_t>(count)));
  }
  int64_t put = allowed > 0 ? base_.Write(file, buffer, allowed) : 0;
  if (put > 0) written += put;
  if (put < 0) return put;
  // A request that was cut short fails whatever the base wrote: with a limit of 10 and 8 bytes
  // written, 8 more put 2 on the disk, raise written to 10 and return -1.
  if (allowed < count) return -1;
  return put;
}

bool SimFiles::Close(FileHandle file) {
  // Only noted here and applied to the result at the end, because the handle must be released even
  // when this close is the one to fail.
  const bool fails = Fails("Close");
  const auto hidden = hiddenHandles_.find(file);
  if (hidden != hiddenHandles_.end()) {
    // The close counts as the file's last change. The entry then goes, so that a later file given
    // the same handle value is not taken for this hidden one.
    Stamp(hidden->second);
    hiddenHandles_.erase(hidden);
  }
  // A handle is gone after its close, even one that reports a failure.
  bool closed = base_.Close(file);
  open_.erase(file);
  return closed && !failCloses && !fails;
}

bool SimFiles::Remove(const char* path) { return !Fails("Remove") && base_.Remove(path); }

bool SimFiles::FindFirst(const char* pattern, int attributes, DirEntry& entry) {
  return !Fails("FindFirst") && base_.FindFirst(pattern, attributes, entry);
}

bool SimFiles::FindNext(DirEntry& entry) { return !Fails("FindNext") && base_.FindNext(entry); }

int64_t SimFiles::FreeSpace(const char* directory) {
  if (Fails("FreeSpace")) return -1;
  // 0 is a setting too, a full disk; only a negative value asks the base.
  return freeSpace >= 0 ? freeSpace : base_.FreeSpace(directory);
}

int64_t SimFiles::Seek(FileHandle file, int64_t offset) {
  return Fails("Seek") ? -1 : base_.Seek(file, offset);
}

FileHandle SimFiles::Duplicate(FileHandle file) {
  if (Fails("Duplicate")) return kNoFile;
  const FileHandle copy = base_.Duplicate(file);
  if (copy == kNoFile) return copy;
  open_.insert(copy);
  const auto hidden = hiddenHandles_.find(file);
  // The copy carries the same key, so closing either handle renews the file's time.
  if (hidden != hiddenHandles_.end()) hiddenHandles_[copy] = hidden->second;
  return copy;
}

bool SimFiles::GetFileTime(FileHandle file, uint16_t& date, uint16_t& time) {
  return !Fails("GetFileTime") && base_.GetFileTime(file, date, time);
}

bool SimFiles::SetFileTime(FileHandle file, uint16_t date, uint16_t time) {
  return !Fails("SetFileTime") && base_.SetFileTime(file, date, time);
}

FileHandle SimFiles::CreateHidden(const char* path, const char* tag, bool& taken) {
  // Cleared before any early return, so that an injected fault is not mistaken for a name already
  // in use.
  taken = false;
  if (Fails("CreateHidden") || failCreates) return kNoFile;
  const FileHandle file = base_.CreateHidden(path, tag, taken);
  if (file == kNoFile) return file;
  open_.insert(file);
  hiddenHandles_[file] = HiddenKey(path, tag);
  Stamp(hiddenHandles_[file]);
  return file;
}

FileHandle SimFiles::OpenHidden(const char* path, const char* tag) {
  if (Fails("OpenHidden")) return kNoFile;
  const FileHandle file = base_.OpenHidden(path, tag);
  if (file == kNoFile) return file;
  open_.insert(file);
  // Opening does not stamp: the file keeps its age until this handle is closed.
  hiddenHandles_[file] = HiddenKey(path, tag);
  return file;
}

bool SimFiles::RenameHidden(const char* path, const char* from, const char* to) {
  if (Fails("RenameHidden")) return false;
  if (!base_.RenameHidden(path, from, to)) return false;
  // Reached only after the base has renamed the file, so a failed rename keeps the old time. The
  // new key starts at the present time, which makes the age 0 again.
  stamps_.erase(HiddenKey(path, from));
  Stamp(HiddenKey(path, to));
  return true;
}

bool SimFiles::MoveIntoPlace(const char* path, const char* tag, bool& taken) {
  taken = false;
  if (Fails("MoveIntoPlace")) return false;
  // Runs after the fault check and just before the base acts, so a file made here is already there
  // when the base tries the move. An injected failure skips it.
  if (beforeMoveIntoPlace) beforeMoveIntoPlace();
  if (!base_.MoveIntoPlace(path, tag, taken)) return false;
  // Under its final name the file is no longer hidden, so its time is dropped.
  stamps_.erase(HiddenKey(path, tag));
  return true;
}

bool SimFiles::RemoveHidden(const char* path, const char* tag) {
  if (Fails("RemoveHidden")) return false;
  if (!base_.RemoveHidden(path, tag)) return false;
  stamps_.erase(HiddenKey(path, tag));
  return true;
}

bool SimFiles::RemoveHeldHidden(const char* path, const char* tag, FileHandle held) {
  if (Fails("RemoveHeldHidden")) return false;
  if (!base_.RemoveHeldHidden(path, tag, held)) return false;
  stamps_.erase(HiddenKey(path, tag));
  return true;
}

bool SimFiles::FindFirstHidden(const char* directory, HiddenEntry& entry) {
  if (Fails("FindFirstHidden")) return false;
  // Kept for FindNextHidden, which is given no directory. The name is appended as it stands, so
  // the directory must end in a separator for the result to match the path used at creation.
  hiddenDirectory_ = directory;
  if (!base_.FindFirstHidden(directory, entry)) return false;
  AgeOnTheClock(entry);
  return true;
}

bool SimFiles::FindNextHidden(HiddenEntry& entry) {
  if (Fails("FindNextHidden")) return false;
  if (!base_.FindNextHidden(entry)) return false;
  AgeOnTheClock(entry);
  return true;
}

bool SimFiles::Fails(const char* kind) {
  // Recorded before the comparison, so the first call is number 1 and a failOperation of 0 matches
  // none. Clearing operations starts the numbering again.
  operations.emplace_back(kind);
  return static_cast<int>(operations.size()) == failOperation;
}

void SimFiles::Stamp(const std::string& key) {
  if (agingClock != nullptr) stamps_[key] = agingClock->Now();
}

void SimFiles::AgeOnTheClock(HiddenEntry& entry) {
  if (agingClock == nullptr) return;
  const auto stamp = stamps_.find(HiddenKey(hiddenDirectory_ + entry.name, entry.tag));
  // A file without a stamp, such as one made before agingClock was set, keeps the age that the
  // base gave. Otherwise whole seconds count: 1999 ms make 1.
  if (stamp != stamps_.end()) {
    entry.ageSeconds = static_cast<int64_t>((agingClock->Now() - stamp->second) / 1000);
  }
}

TempDir::TempDir() {
  std::random_device random;
  std::mt19937_64 generator(random());
  const fs::path root = "/tmp";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "korvane-test-" << std::hex << generator();
    fs::path candidate = root / name.str();
    std::error_code error;
    // False without an error means that the name exists already; the loop then tries another, up
    // to 100 times.
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      // The slash lets the other methods simply append a relative name.
      path_ = candidate.string() + "/";
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory under /tmp");
}

TempDir::~TempDir() {
  std::error_code error;
  // The overload with an error code reports a failure without throwing, as a destructor must not
  // let an exception out.
  fs::remove_all(path_, error);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  fs::path file = path_ + name;
  // Makes the directories in between, so a name such as "sub/deep.txt" needs no preparation.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string TempDir::ReadFile(const std::string& name) const {
  std::ifstream in(path_ + name, std::ios::binary);
  // A missing file reads like an empty one; Exists tells them apart.
  if (!in) return std::string();
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempDir::Exists(const std::string& name) const {
  std::error_code error;
  return fs::exists(path_ + name, error);
}

int OpenDescriptors() {
  // The directory iterator holds one descriptor of its own while it counts.
  int count = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++count;
  return count - 1;
}

// Counts one level only: a subdirectory is one entry, whatever it holds. A directory that cannot
// be opened throws.
int EntriesIn(const std::string& directory) {
  int count = 0;
  for (auto it = fs::directory_iterator(directory); it != fs::directory_iterator(); ++it) ++count;
  return count;
}

}  // namespace korvane::sim
