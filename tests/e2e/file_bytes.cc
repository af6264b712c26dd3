// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/e2e/file_bytes.h"

namespace korvane::e2e {

// Makes predictable test contents and compares files with them, reporting sizes and an offset
// instead of the bytes.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The i / 251 term shifts each packet: byte 256 becomes 1793 & 0xFF = 1, where byte 0 is 0.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

::testing::AssertionResult SameBytes(const std::optional<std::string>& got, const std::string& want) {
  if (!got) return ::testing::AssertionFailure() << "the file is missing";
  if (*got == want) return ::testing::AssertionSuccess();
  // If one string begins the other, this ends at the shorter length.
  size_t at = 0;
  while (at < got->size() && at < want.size() && (*got)[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got->size() << " bytes, want " << want.size()
                                       << "; first difference at byte " << at;
}

}  // namespace korvane::e2e
