// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <vector>

namespace korvane {

/// Directories kept open from the start, each found by the text it was
/// opened by: through the descriptor a path in one always reaches that very
/// directory, also once its name leads elsewhere (swapped for a link by
/// whoever may write its parent). The descriptors are closed with it.
class HeldDirectories {
 public:
  struct Held {
    std::string path;
    int fd = -1;
  };

  HeldDirectories() = default;
  ~HeldDirectories() { Release(); }
  HeldDirectories(const HeldDirectories&) = delete;
  HeldDirectories& operator=(const HeldDirectories&) = delete;

  /// Opens the directory unless it is held already; false when it cannot
  /// be opened now (it is not held then).
  bool Hold(const std::string& path);
  /// Takes an open directory of another's (a dispatcher's, across a fork).
  void Adopt(const std::string& path, int fd);
  /// The descriptor of a held directory; -1 when it is not held.
  int Find(const std::string& path) const;
  /// Closes them all, before a reload holds the directories anew.
  void Release();
  const std::vector<Held>& All() const { return held_; }

 private:
  std::vector<Held> held_;
};

}  // namespace korvane
