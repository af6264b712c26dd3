// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/dos_time.h"

namespace korvane {

namespace {
constexpr int kDosEpochYear = 1980;
// The year has seven bits in the date word, 0 to 127.
constexpr int kDosLastYear = kDosEpochYear + 127;
}  // namespace

bool ToDosTime(time_t when, uint16_t& date, uint16_t& time) {
  struct tm local;
  if (::localtime_r(&when, &local) == nullptr) return false;
  const int year = local.tm_year + 1900;
  if (year < kDosEpochYear || year > kDosLastYear) return false;
  date = static_cast<uint16_t>((year - kDosEpochYear) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // Halving drops the odd second: 59 is stored as 29 and reads back as 58.
  time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return true;
}

bool FromDosTime(uint16_t date, uint16_t time, time_t& when) {
  struct tm local = {};
  local.tm_year = kDosEpochYear + (date >> 9) - 1900;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  // Lets mktime work out whether daylight saving time applies, as the words do not say.
  local.tm_isdst = -1;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 59) {
    return false;
  }
  // mktime rewrites its argument, so the fields asked for are kept for the comparison below.
  const struct tm asked = local;
  when = ::mktime(&local);
  // mktime carries an impossible day (31 April) into the next month.
  return when != static_cast<time_t>(-1) && local.tm_mday == asked.tm_mday &&
         local.tm_mon == asked.tm_mon;
}

}  // namespace korvane
