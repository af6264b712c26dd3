// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <ctime>

namespace korvane {

// DOS keeps a file's time as two words of local time: the date word (years
// since 1980 << 9 | month << 5 | day) and the time word (hour << 11 |
// minute << 5 | seconds / 2).

/// The DOS words for a moment; false outside 1980 to 2107.
bool ToDosTime(time_t when, uint16_t& date, uint16_t& time);

/// The moment the DOS words name; false for words no calendar has (month 0,
/// minute 60, ...).
bool FromDosTime(uint16_t date, uint16_t time, time_t& when);

}  // namespace korvane
