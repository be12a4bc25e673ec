// Pairs of golden and observed bytes, one for each kind of byte that a view of
// a difference could hide, and the stored views they must give.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/visible_diff.h"

namespace golden::test_support {

// Supplies fixed inputs for the difference views and joins the resulting views into one text. The
// pairs go through byte_difference_view and the marker cases through missing_marker_view. The
// tests find stored views by name and compare their number with the rows of both tables, so names
// must be unique across the two and a new row needs its stored views.
struct DiffPair {
  std::string name;
  std::string golden;
  std::string observed;
};

// Both ends are included; a `from` above `to` gives an empty string.
inline std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// A literal holding a NUL needs the `s` suffix, or the string would stop there. Literals are split
// where a hex digit such as b follows a \x escape, which would otherwise swallow it.
inline std::vector<DiffPair> diff_pairs() {
  using namespace std::string_literals;
  std::string bytes;
  for (int i = 0; i < 96; ++i) bytes += static_cast<char>(i * 7);
  std::string changed_bytes = bytes;
  // Byte 50 was 350 - 256 = 94, so this differs; the hex view starts two rows earlier, at offset
  // 16.
  changed_bytes[50] = '\xff';
  const std::string long_line(400, 'a');
  // Puts the change at byte 400, past the 100 columns of a row, so the row must be windowed.
  return {
      {"carriage_return", "No perches\n", "No perches\r\n"},
      {"literal_backslash_r", "a\\r\n", "a\r\n"},
      {"tab", "a b\n", "a\tb\n"},
      {"trailing_spaces", "done\n", "done  \n"},
      {"trailing_tab", "done\n", "done\t\n"},
      {"missing_final_line_feed", "one\ntwo\n", "one\ntwo"},
      {"extra_final_line_feed", "one\n", "one\n\n"},
      {"nul", "ab\n", "a\0b\n"s},
      {"other_c0_controls", "bell\n", "bell\x07\x01\x1f\x0b\x0c\n"},
      {"escape_sequence", "red\n", "\x1b[31mred\x1b[0m\n"},
      {"delete", "x\n", "x\x7f\n"},
      {"c1_controls", "x\n", "x\xc2\x85\xc2\x9b\n"},
      {"byte_order_mark", "{}\n", "\xef\xbb\xbf{}\n"},
      {"no_break_space", "a b\n",
       "a\xc2\xa0"
       "b\n"},
      {"zero_width_space", "ab\n",
       "a\xe2\x80\x8b"
       "b\n"},
      {"other_spaces", "a b c\n",
       "a\xe3\x80\x80"
       "b\xe2\x80\x82"
       "c\xe2\x80\xa8\n"},
      {"overlong_form", "/\n", "\xc0\xaf\n"},
      {"lone_continuation", "e\n",
       "\x80"
       "e\n"},
      {"cut_sequence", "\xc3\xa9\n", "\xc3\n"},
      {"surrogate", "x\n", "\xed\xa0\x80\n"},
      {"visible_letters_stay", "caf\xc3\xa9 \xe2\x82\xac\n", "caf\xc3\xa8 \xe2\x82\xac\n"},
      {"not_text", bytes, changed_bytes},
      {"long_line", long_line + "b" + long_line + "\n", long_line + "c" + long_line + "\n"},
      {"long_output", numbered_lines(1, 100), numbered_lines(1, 49) + "line fifty\n" + numbered_lines(51, 100)},
      {"lines_moved", "a\nb\nc\nd\n", "a\nc\nb\nd\n"},
      {"empty_golden", "", "No perches\r\n"},
  };
}

struct MarkerCase {
  std::string name;
  std::string marker;
  std::string captured;
};

inline std::vector<MarkerCase> marker_cases() {
  using namespace std::string_literals;
  // The near miss matches on "Ready" with case ignored. The 40-line stream passes the default
  // limit of 12, so 8 lines, a count of 28 and the last 4 are shown.
  return {
      {"marker_near_miss", "READY:testid", "starting\r\nReady:testid\x1b[0m\n\0done"s},
      {"marker_empty_stream", "SENT:recvr", ""},
      {"marker_long_stream", "STOPPED:x", numbered_lines(1, 40)},
  };
}

// The colours the stored coloured views were made with.
inline DifferenceColours test_colours() { return {"\x1b[31m", "\x1b[32m", "\x1b(B\x1b[m"}; }

// Every view of the tables, each under a line "=== <name>".
inline std::string all_views(const DifferenceColours& colours) {
  std::string text;
  for (const DiffPair& pair : diff_pairs()) {
    // Views end with a line feed, so the next header starts its own line.
    text += "=== " + pair.name + "\n" + byte_difference_view(pair.golden, pair.observed, colours);
  }
  for (const MarkerCase& marker : marker_cases()) {
    text += "=== " + marker.name + "\n" + missing_marker_view(marker.marker, marker.captured, colours);
  }
  return text;
}

}  // namespace golden::test_support
