// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// Where start-up says what is wrong with the sysop's configuration, one
/// line for each fault, and the platform's look at the places it names.
/// Nothing here changes what the server does or what a station sees.
class ConfigurationCheck {
 public:
  virtual ~ConfigurationCheck() = default;
  /// A fault in a file: its path, its line (0: the file as a whole) and
  /// what is wrong and what to do about it.
  virtual void Fault(const char* path, int line, const char* text) = 0;
  /// The file could not be opened; the platform says why.
  virtual void Unopened(const char* path) = 0;
  /// An active area, configured on line of path: the platform checks that
  /// its directory is there and can be read (and written, for uploads), and
  /// says which of its files stations cannot see.
  virtual void CheckArea(const char* path, int line, char letter, const char* directory, bool uploads) = 0;
};

}  // namespace korvane
