// The line diff under the difference view: the lines of two byte strings that
// differ, around their first difference, paired as unchanged, removed and added.
// Large outputs that differ in a few places cost a few passes over their bytes:
// only the lines around the differences are split, the common head and tail
// are counted.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace golden::line_diff {

struct Line {
  std::size_t start;
  std::size_t end;  // the line feed, or the end of the text
  bool line_feed;
};

std::vector<Line> split_lines(std::string_view text);
std::string_view line_text(std::string_view text, const Line& line);
// Same bytes and the same ending (a line feed or none).
bool same_line(std::string_view a, const Line& la, std::string_view b, const Line& lb);

// Byte offset of the first difference; the shorter size when one side starts
// the other.
std::size_t first_difference(std::string_view a, std::string_view b);

// The lines a view can show of one side: a few before the line of the first
// difference, those from there to where the common tail begins, and a few of
// that tail. The lines between are only counted.
struct Excerpt {
  std::vector<Line> lines;
  std::size_t skipped_head = 0;  // same lines before the first one kept
  std::size_t skipped_tail = 0;  // same lines after the last one kept
};

// The excerpts of both sides around the first difference at byte `at`, with
// `context` unchanged lines on either side.
struct Excerpts {
  Excerpt golden;
  Excerpt observed;
};
Excerpts excerpts_around(std::string_view golden, std::string_view observed, std::size_t at, std::size_t context);

enum class OpKind { Same, Removed, Added };
struct Op {
  OpKind kind;
  std::size_t golden;    // line index in the golden excerpt, for Same and Removed
  std::size_t observed;  // line index in the observed excerpt, for Same and Added
};

// How many lines the two excerpts begin with alike.
std::size_t common_head(std::string_view golden, const Excerpt& g, std::string_view observed, const Excerpt& o);

// The excerpts' lines paired, the first `head` of them alike. Between the common
// head and tail: the shortest edit script while it needs few edits (time and
// memory grow with that bound, not with the product of the sizes), else lines
// paired in order, looking a few lines ahead on either side.
std::vector<Op> diff_lines(std::string_view golden, const Excerpt& g, std::string_view observed, const Excerpt& o,
                           std::size_t head);

}  // namespace golden::line_diff
