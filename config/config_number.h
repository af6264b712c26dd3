// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace korvane {

/// A number line of korvane.cfg: leading white space skipped, an optional
/// sign, digits up to the first other character (none give 0); the low 16
/// bits of the value, as a 16-bit int on the original machine held it.
int16_t ConfigNumber(const char* text);

}  // namespace korvane
