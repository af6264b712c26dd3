// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// A reduced name: at most 8 characters of name and 4 of extension (dot included).
constexpr int kReducedNameMax = 12;
/// Only this much of a typed name, after its leading blanks, is looked at.
constexpr int kReduceLookMax = 80;

/// Reduces a name as a station gave it to its last component in 8.3 form, so
/// that no drive or directory of the station's ever reaches the file system.
/// reduced must hold kReducedNameMax + 1 bytes; the result may be empty.
void ReduceFileName(const char* text, char* reduced);

}  // namespace korvane
