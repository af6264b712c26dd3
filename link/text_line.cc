// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/text_line.h"

#include <cstdint>

namespace korvane {
namespace {

enum class Got { kByte, kEnd, kError };

Got ReadByte(Files& files, FileHandle file, uint8_t& byte) {
  const int64_t count = files.Read(file, &byte, 1);
  if (count == 1) return Got::kByte;
  return count == 0 ? Got::kEnd : Got::kError;
}

}  // namespace

TextLine ReadTextLine(Files& files, FileHandle file, char* buffer, size_t capacity) {
  if (capacity < 2) {
    if (capacity == 1) buffer[0] = '\0';
    return TextLine::kNone;
  }
  size_t length = 0;
  buffer[0] = '\0';
  uint8_t byte = 0;
  if (ReadByte(files, file, byte) != Got::kByte) return TextLine::kNone;
  for (;;) {
    if (byte == '\r') {
      uint8_t dropped = 0;
      // The LF of CR LF, or whatever follows.
      return ReadByte(files, file, dropped) == Got::kError ? TextLine::kLastLine : TextLine::kLine;
    }
    // A LF alone ends a line too: the line end of files written on Linux.
    if (byte == '\n') return TextLine::kLine;
    if (byte != 0) {
      buffer[length++] = static_cast<char>(byte);
      buffer[length] = '\0';
      if (length + 1 == capacity) return TextLine::kPiece;
    }
    switch (ReadByte(files, file, byte)) {
      case Got::kByte: break;
      case Got::kEnd: return TextLine::kLine;
      case Got::kError: return TextLine::kLastLine;
    }
  }
}

TextLine ReadTextLineCut(Files& files, FileHandle file, char* buffer, size_t capacity) {
  const TextLine first = ReadTextLine(files, file, buffer, capacity);
  if (first != TextLine::kPiece) return first;
  // Skip the rest of the long line into a scratch buffer.
  char rest[64];
  TextLine skipped;
  while ((skipped = ReadTextLine(files, file, rest, sizeof rest)) == TextLine::kPiece) {
  }
  return skipped == TextLine::kLastLine ? TextLine::kLastLine : TextLine::kLine;
}

}  // namespace korvane
