// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace korvane {

/// A file that lines are appended to, found again by its name: before each
/// line it is re-opened (and created) when the name no longer leads to the
/// file open, so a log rotated by moving or removing it needs no signal.
/// Whether Open would succeed, without creating or changing anything; false
/// with the reason Open would give. Used by the configuration check, which
/// may run as another user than the server and must leave no file behind.
bool CanAppend(const std::string& path, std::string& error);

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  /// Opens path for appending, creating it; false with the reason when it cannot.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }
  /// Appends one line and its LF; false when it could not be written (the
  /// next line tries again).
  bool Append(std::string_view line);
  /// Takes a text, without a line end, about the file.
  using Tell = std::function<void(const std::string&)>;
  /// A file that stops taking lines (a full disk, an I/O error, /dev/full)
  /// is told of once, with the reason, and again once it takes them again,
  /// so that lines lost are never lost without a word, nor a word a line.
  void TellFaults(Tell tell) { tell_ = std::move(tell); }

 private:
  bool Reopen();
  bool StillThere() const;
  bool Write(std::string_view line);

  std::string path_;
  int fd_ = -1;
  Tell tell_;
  bool failing_ = false;
};

}  // namespace korvane
