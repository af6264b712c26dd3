// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <string_view>

namespace korvane::station {

/// Bytes written the way YAPP packets are spoken of, for tests:
/// "ENQ 01", "SOH 16 'README.TXT' 00 '       512' 00". Control names give
/// their byte, two hex digits give a byte, '...' gives its text.
std::string Wire(std::string_view notation);

/// The reverse, for failure messages: names for lead bytes in a packet stream
/// are not guessed; every byte is shown as two hex digits.
std::string Hex(std::string_view bytes);

}  // namespace korvane::station
