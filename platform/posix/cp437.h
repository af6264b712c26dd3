// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>

namespace korvane {

/// The Unicode character a code page 437 byte shows as. Control bytes give
/// their glyphs (0x1B is the left arrow, 0x00 a blank), so a byte from a
/// station can never act as a terminal control.
uint32_t Cp437ToUnicode(uint8_t byte);

/// Appends a code point as UTF-8.
void AppendUtf8(uint32_t codePoint, std::string& out);

/// Appends the glyph of a CP437 byte as UTF-8.
inline void AppendCp437Glyph(uint8_t byte, std::string& out) {
  AppendUtf8(Cp437ToUnicode(byte), out);
}

/// The CP437 byte that shows a code point; -1 when code page 437 has none.
/// Plain ASCII (0x20 to 0x7E) maps to itself.
int Cp437FromUnicode(uint32_t codePoint);

}  // namespace korvane
