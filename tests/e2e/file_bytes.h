// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace korvane::e2e {

/// size bytes of a pattern that runs through every byte value and does not
/// repeat with the 256-byte packets.
std::string Pattern(size_t size);

/// Says where two byte strings first differ, without printing a megabyte.
::testing::AssertionResult SameBytes(const std::optional<std::string>& got, const std::string& want);

}  // namespace korvane::e2e
