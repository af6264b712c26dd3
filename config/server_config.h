// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace korvane {

constexpr int kAreaCount = 26;
constexpr int kPathMax = 64;         // an area path as configured
constexpr int kPathStored = 65;      // 64 characters may need their separator
constexpr int kDescriptionMax = 40;
constexpr int kConfigLineMax = 81;

/// One file area; active when both path and description are non-empty.
struct FileArea {
  char path[kPathStored + 1] = {};  // ends in a separator once set
  char description[kDescriptionMax + 1] = {};
  int16_t uploadAllowed = 0;
  int16_t downloadAllowed = 0;

  bool Active() const { return path[0] != '\0' && description[0] != '\0'; }
};

/// Areas A to Z, found by their distance from A.
struct AreaTable {
  FileArea area[kAreaCount];

  FileArea& ForLetter(char upper) { return area[upper - 'A']; }
  const FileArea& ForLetter(char upper) const { return area[upper - 'A']; }
};

/// How YAPP is spoken. Plain is YAPP byte for byte as ever; extended adds
/// what station programs speak today: checksums, resume and the file's date.
struct YappSettings {
  bool extended = false;
  /// Extended: hours the data of a broken upload are kept for its resume.
  int32_t keepPartialHours = 24;
  /// The pause after a transfer before its outcome is told (node.cfg's
  /// final-pause): the operator's moment to read the window.
  uint32_t finalPauseMs = 5000;
};

/// Everything korvane.cfg says, and the YAPP settings of the program's own
/// configuration; filled once at start, read by everyone.
struct ServerConfig {
  int16_t portNumber = 0;
  int16_t applNumber = 0;
  char systemName[kConfigLineMax + 1] = {};
  char promptText[kConfigLineMax + 1] = {};
  AreaTable areas;
  YappSettings yapp;
};

}  // namespace korvane
