// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/cp437.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Checks the CP437 glyphs through Glyph, which returns the UTF-8 text of one byte, and the way
// back from a code point to its byte.
std::string Glyph(uint8_t byte) {
  std::string out;
  AppendCp437Glyph(byte, out);
  return out;
}

TEST(Cp437, BoxDrawingBytesShowAsTheirUnicodeLines) {
  struct Row {
    uint8_t byte;
    const char* utf8;
  };
  const Row rows[] = {
      {0xDA, "┌"}, {0xC4, "─"}, {0xBF, "┐"}, {0xB3, "│"}, {0xC0, "└"}, {0xD9, "┘"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"}, {0xBC, "╝"},
      {0xC5, "┼"}, {0xB0, "░"}, {0xDB, "█"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.byte);
    EXPECT_EQ(Glyph(row.byte), row.utf8);
  }
}

TEST(Cp437, ControlBytesShowAsGlyphsAndNeverAsControls) {
  EXPECT_EQ(Glyph(0x1B), "←");
  EXPECT_EQ(Glyph(0x01), "☺");
  EXPECT_EQ(Glyph(0x07), "•");
  EXPECT_EQ(Glyph(0x0D), "♪");
  EXPECT_EQ(Glyph(0x7F), "⌂");
  // A blank, not an empty string: every byte must show as something, as the loop below also
  // checks.
  EXPECT_EQ(Glyph(0x00), " ");
  // The counter is an int because a uint8_t would go from 255 back to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string glyph = Glyph(static_cast<uint8_t>(byte));
    ASSERT_FALSE(glyph.empty());
    for (const char c : glyph) {
      const auto u = static_cast<uint8_t>(c);
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << "a control byte would reach the terminal";
    }
  }
}

TEST(Cp437, UpperHalfGivesLettersAndSymbols) {
  EXPECT_EQ(Glyph(0x80), "Ç");
  EXPECT_EQ(Glyph(0x81), "ü");
  EXPECT_EQ(Glyph(0xE1), "ß");
  EXPECT_EQ(Glyph(0xE3), "π");
  // The no-break space, a different code point from the plain blank, so that 0xFF can map back to
  // itself.
  EXPECT_EQ(Glyph(0xFF), "\u00A0");
  EXPECT_EQ(Glyph('A'), "A");
}

TEST(Cp437, UnicodeMapsBackToItsByte) {
  // Only the upper half is checked both ways. A control byte has a glyph but no way back: 0x01
  // shows as U+263A, for which the last check expects -1.
  for (int byte = 0x80; byte < 0x100; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(static_cast<uint8_t>(byte))), byte);
  }
  EXPECT_EQ(Cp437FromUnicode('a'), 'a');
  EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);  // the euro sign is not in code page 437
  EXPECT_EQ(Cp437FromUnicode(0x263A), -1);  // control glyphs are not typed keys
}

}  // namespace
}  // namespace korvane
