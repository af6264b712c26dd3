// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <ctime>

namespace korvane::test_support {

/// The moment a local date and time names, as the YAPP date field counts
/// them (local time, daylight saving as the zone has it then).
inline std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

}  // namespace korvane::test_support
