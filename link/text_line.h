// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>

#include "platform/files.h"

namespace korvane {

/// What ReadTextLine gave.
enum class TextLine {
  kNone,   // end of the file (or a read error): no line
  kLine,   // a whole line, its line end dropped
  kPiece,  // the buffer filled; the next call goes on with the same line
  kLastLine,  // a read error cut the line short: the file ends with it
};

/// Reads the next line of a text file byte by byte into buffer (capacity
/// bytes, the terminating NUL included). A line ends at a CR or at a LF
/// alone; the byte after a CR is dropped, whatever it is (the LF of CR LF),
/// so CR LF, LF and CR each end one line. NUL bytes add nothing; a last line
/// without a line end still counts.
/// A read error counts as the end of the file: before a line, kNone; inside
/// one, kLastLine with what came, and the caller reads no further.
/// A line is its pieces followed by the line that ends it: one that exactly
/// fills the buffer comes as a piece and then an empty line. A buffer of fewer
/// than 2 bytes holds no byte of a line, so nothing is read into it.
TextLine ReadTextLine(Files& files, FileHandle file, char* buffer, size_t capacity);

/// Like ReadTextLine, but drops what does not fit: the line is cut.
TextLine ReadTextLineCut(Files& files, FileHandle file, char* buffer, size_t capacity);

}  // namespace korvane
