// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>

namespace korvane {

/// Says what is wrong with a line of the area section of korvane.cfg, and
/// what the server makes of it, in at most size bytes of text; false when
/// the line is a whole area line (an empty line is no fault either).
bool DescribeAreaLineFault(const char* line, char* text, size_t size);

/// True when a number line of korvane.cfg begins with a number, after
/// white space and an optional sign.
bool BeginsWithNumber(const char* text);

}  // namespace korvane
