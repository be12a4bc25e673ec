// A view of two byte strings that differ, for a person at a terminal: no byte
// of either side may hide or act on the terminal, and the view stays short
// however long the strings are.
//
// Notation inside a line: `\\` is a backslash, `\t` `\r` `\0` `\e` are tab, CR,
// NUL and ESC, `\n` a line feed where lines are not split, `\xHH` any other C0
// control, DEL or byte that is not part of valid UTF-8, `\u{HHHH}` a code point
// that shows nothing or only space (C1 controls, no-break and zero-width spaces,
// the byte-order mark, ...), `\s` a space at the end of a line, and `\[N bytes]`
// a cut inside a long line. Every other backslash-free character stands for
// itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/visible_line.h"

namespace golden {

// Escape sequences around removed and added rows; all empty for no colour. Rows
// keep their `-` and `+` marks either way.
struct DifferenceColours {
  std::string removed;
  std::string added;
  std::string reset;
};

// How a view names one of its two sides in its remarks: as a word that
// qualifies bytes ("golden 3 bytes", "2 golden bytes", "\ golden ends ...") or
// as a name set beside them ("attempt 1: 3 bytes", "2 bytes of attempt 1").
struct ViewSide {
  enum class Wording { Qualifier, Name };
  std::string name;
  Wording wording = Wording::Qualifier;
};

// The golden file (-) against what the tool wrote (+), unless named otherwise.
struct ViewSides {
  ViewSide removed{"golden"};
  ViewSide added{"observed"};
};

struct ViewLimits {
  std::size_t width = 100;        // display columns of a row's text
  std::size_t context = 3;        // unchanged lines around each change
  std::size_t block = 8;          // rows of one removed or added block
  std::size_t rows = 26;          // rows of the whole line diff
  std::size_t hex_rows = 8;       // rows of sixteen bytes in the hex view
  std::size_t marker_lines = 12;  // lines of a captured stream shown in full
};

// The first difference (line, column, byte offset), then a line diff with line
// numbers on both sides, or a hex view when either side is not text around the
// difference. Each row ends with a line feed.
std::string byte_difference_view(std::string_view golden, std::string_view observed, const DifferenceColours& colours,
                                 const ViewLimits& limits = {}, const ViewSides& sides = {});

// A marker that a captured stream lacks: the lines closest to it (those that
// hold its first word, case ignored), then the stream, both bounded.
std::string missing_marker_view(std::string_view marker, std::string_view captured, const DifferenceColours& colours,
                                const ViewLimits& limits = {});

}  // namespace golden
