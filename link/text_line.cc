#include "link/text_line.h"

#include <cstdint>

namespace korvane {
namespace {

bool ReadByte(Files& files, FileHandle file, uint8_t& byte) {
  return files.Read(file, &byte, 1) == 1;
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
  if (!ReadByte(files, file, byte)) return TextLine::kNone;
  for (;;) {
    if (byte == '\r') {
      uint8_t dropped = 0;
      ReadByte(files, file, dropped);  // the LF of CR LF, or whatever follows
      return TextLine::kLine;
    }
    // A LF alone ends a line too: the line end of files written on Linux.
    if (byte == '\n') return TextLine::kLine;
    if (byte != 0) {
      buffer[length++] = static_cast<char>(byte);
      buffer[length] = '\0';
      if (length + 1 == capacity) return TextLine::kPiece;
    }
    if (!ReadByte(files, file, byte)) return TextLine::kLine;
  }
}

TextLine ReadTextLineCut(Files& files, FileHandle file, char* buffer, size_t capacity) {
  const TextLine first = ReadTextLine(files, file, buffer, capacity);
  if (first != TextLine::kPiece) return first;
  // Skip the rest of the long line into a scratch buffer.
  char rest[64];
  while (ReadTextLine(files, file, rest, sizeof rest) == TextLine::kPiece) {
  }
  return TextLine::kLine;
}

}  // namespace korvane
