// The views of the difference view: two byte strings that differ, and a marker
// missing from a captured stream. They stand on the visible lines
// (text/visible_line.cpp) and the line diff (text/line_diff.cpp, which the
// "golden difference view" row of bench/reports.cpp keeps fast).
#include "text/visible_diff.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text/line_diff.h"
#include "text/utf8.h"

namespace golden {

namespace {

using line_diff::Excerpt;
using line_diff::Excerpts;
using line_diff::Line;
using line_diff::line_text;
using line_diff::Op;
using line_diff::OpKind;

constexpr char kHex[] = "0123456789ABCDEF";

// The rows of a view, each ending with a line feed, coloured by kind.
class Rows {
 public:
  Rows(const DifferenceColours& colours, std::size_t number_width) : colours_(colours), width_(number_width) {}

  void content(char mark, std::size_t golden_number, std::size_t observed_number, std::string_view text) {
    std::string row(1, mark);
    row += ' ';
    row += padded(golden_number);
    row += ' ';
    row += padded(observed_number);
    row += " | ";
    row += text;
    coloured(mark, row);
  }
  // A row with no line numbers: a cut or a remark, never the tool's text.
  void note(std::string_view text, char mark = ' ') { coloured(mark, "  " + std::string(text)); }
  void plain(std::string_view text, char mark = ' ') { coloured(mark, std::string(text)); }
  std::size_t count() const { return count_; }
  std::string take() { return std::move(out_); }

 private:
  std::string padded(std::size_t number) const {
    std::string text = number == 0 ? std::string() : std::to_string(number);
    return std::string(width_ > text.size() ? width_ - text.size() : 0, ' ') + text;
  }
  void coloured(char mark, const std::string& row) {
    const std::string& on = mark == '-' ? colours_.removed : mark == '+' ? colours_.added : empty_;
    if (!on.empty()) {
      out_ += on + row + colours_.reset;
    } else {
      out_ += row;
    }
    out_ += '\n';
    ++count_;
  }
  const DifferenceColours& colours_;
  std::size_t width_;
  std::string out_;
  std::string empty_;
  std::size_t count_ = 0;
};

std::size_t digits(std::size_t number) { return std::to_string(number).size(); }

// Column of byte `at` in the line that starts at `start`, counting characters
// (each byte of an invalid sequence as one).
std::size_t column_of(std::string_view text, std::size_t start, std::size_t at) {
  std::size_t column = 1;
  std::size_t i = start;
  while (i < at) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : decode_utf8_step(text, i).length;
    if (i + length > at) break;  // the difference lies inside this character
    i += length;
    ++column;
  }
  return column;
}

// Bytes that do not belong in text: NUL and the other C0 controls but tab, line
// feed and CR, DEL, and bytes of invalid UTF-8. A few of them read well as
// escapes; a quarter of the bytes and more than a line's worth read better in hex.
bool mostly_not_text(std::string_view text) {
  if (text.empty()) return false;
  std::size_t odd = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F) ++odd;
      ++at;
      continue;
    }
    const Utf8Step step = decode_utf8_step(text, at);
    if (!step.valid) odd += step.length;
    at += step.length;
  }
  return odd * 4 > text.size() && odd > 16;
}

std::string_view around(std::string_view text, std::size_t at, std::size_t reach) {
  const std::size_t begin = at > reach ? at - reach : 0;
  if (begin >= text.size()) return {};
  return text.substr(begin, std::min(text.size() - begin, 2 * reach));
}

// Whether either side is not text around the first difference at `at`.
bool not_text_around(std::string_view g, std::string_view o, std::size_t at) {
  constexpr std::size_t kReach = 512;
  return mostly_not_text(around(g, at, kReach)) || mostly_not_text(around(o, at, kReach));
}

// A side's size: "golden 3 bytes", "attempt 1: 3 bytes".
std::string side_size(const ViewSide& side, std::size_t size) {
  switch (side.wording) {
    case ViewSide::Wording::Qualifier: return side.name + " " + count_text(size, "byte", "bytes");
    case ViewSide::Wording::Name: return side.name + ": " + count_text(size, "byte", "bytes");
  }
  return side.name;
}

// Bytes of a side left out: "2 golden bytes", "2 bytes of attempt 1".
std::string side_bytes(const ViewSide& side, std::size_t count) {
  switch (side.wording) {
    case ViewSide::Wording::Qualifier: return count_text(count, side.name + " byte", side.name + " bytes");
    case ViewSide::Wording::Name: return count_text(count, "byte", "bytes") + " of " + side.name;
  }
  return side.name;
}

// "first difference: line L, column C, byte offset B (golden N bytes, observed M bytes)"
std::string first_difference_line(std::string_view g, std::string_view o, const Excerpts& excerpts, std::size_t head,
                                  std::size_t at, const ViewSides& sides) {
  const std::vector<Line>& gl = excerpts.golden.lines;
  const std::vector<Line>& ol = excerpts.observed.lines;
  const std::size_t line_start = head < gl.size() ? gl[head].start : (head < ol.size() ? ol[head].start : at);
  const std::string_view start_side = head < gl.size() ? g : o;
  return "first difference: line " + std::to_string(excerpts.golden.skipped_head + head + 1) + ", column " +
         std::to_string(column_of(start_side, line_start, at)) + ", byte offset " + std::to_string(at) + " (" +
         side_size(sides.removed, g.size()) + ", " + side_size(sides.added, o.size()) + ")\n";
}

// Rows of sixteen bytes from a little before the first difference: the same
// rows once, the differing ones for each side, the rest counted.
void hex_view(std::string_view g, std::string_view o, std::size_t at, const ViewLimits& limits, const ViewSides& sides,
              Rows& rows) {
  const std::size_t longest = std::max(g.size(), o.size());
  const std::size_t first_row = at / 16 > 2 ? (at / 16 - 2) * 16 : 0;
  if (first_row > 0) rows.note("(" + count_text(first_row, "same byte", "same bytes") + " left out)");
  auto hex_row = [&](char mark, std::string_view bytes, std::size_t offset) {
    std::string row(1, mark);
    row += ' ';
    for (int shift = 28; shift >= 0; shift -= 4) row += kHex[(offset >> shift) & 0xF];
    row += "  ";
    std::string shown;
    for (std::size_t i = 0; i < 16; ++i) {
      if (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        row += kHex[byte >> 4];
        row += kHex[byte & 0xF];
        shown += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
      } else {
        row += "  ";
      }
      row += ' ';
    }
    rows.plain(row + "|" + shown + "|", mark);
  };
  std::size_t offset = first_row;
  for (std::size_t shown = 0; shown < limits.hex_rows && offset < longest; ++shown, offset += 16) {
    const std::string_view gb = offset < g.size() ? g.substr(offset, 16) : std::string_view();
    const std::string_view ob = offset < o.size() ? o.substr(offset, 16) : std::string_view();
    if (gb == ob) {
      hex_row(' ', gb, offset);
      continue;
    }
    if (offset < g.size()) hex_row('-', gb, offset);
    if (offset < o.size()) hex_row('+', ob, offset);
  }
  const std::size_t g_rest = g.size() > offset ? g.size() - offset : 0;
  const std::size_t o_rest = o.size() > offset ? o.size() - offset : 0;
  if (g_rest + o_rest > 0) {
    rows.note("(" + side_bytes(sides.removed, g_rest) + " and " + side_bytes(sides.added, o_rest) +
              " after these left out)");
  }
}

// The line diff as rows: runs of unchanged lines cut to their context, blocks of
// changes cut to their share of the rows, the rest counted once the rows run out.
class LineRows {
 public:
  LineRows(std::string_view g, std::string_view o, const Excerpts& excerpts, const ViewLimits& limits,
           const ViewSides& sides, Rows& rows)
      : g_(g),
        o_(o),
        golden_(excerpts.golden),
        observed_(excerpts.observed),
        limits_(limits),
        sides_(sides),
        rows_(rows) {}

  void show(const std::vector<Op>& ops) {
    std::size_t i = 0;
    while (i < ops.size()) {
      if (ops[i].kind == OpKind::Same) {
        i = show_same_run(ops, i);
      } else if (!room_for_a_block()) {
        leave_out_the_rest(ops, i);
        return;
      } else {
        i = show_change_block(ops, i);
      }
    }
  }

 private:
  std::size_t base() const { return golden_.skipped_head; }

  void show_op(const Op& op, std::size_t focus) {
    const std::vector<Line>& gl = golden_.lines;
    const std::vector<Line>& ol = observed_.lines;
    switch (op.kind) {
      case OpKind::Same: {
        rows_.content(' ', base() + op.golden + 1, base() + op.observed + 1,
                      visible_line(line_text(g_, gl[op.golden]), focus, limits_.width));
        if (!gl[op.golden].line_feed) rows_.note("\\ both end without a line feed");
        return;
      }
      case OpKind::Removed:
        rows_.content('-', base() + op.golden + 1, 0, visible_line(line_text(g_, gl[op.golden]), focus, limits_.width));
        if (!gl[op.golden].line_feed) rows_.note("\\ " + sides_.removed.name + " ends without a line feed", '-');
        return;
      case OpKind::Added:
        rows_.content('+', 0, base() + op.observed + 1,
                      visible_line(line_text(o_, ol[op.observed]), focus, limits_.width));
        if (!ol[op.observed].line_feed) rows_.note("\\ " + sides_.added.name + " ends without a line feed", '+');
        return;
    }
  }

  // Unchanged lines from `i` on: the context after the change before them and
  // before the change after them; the lines between (and those outside the
  // excerpts, at either end) counted. Gives where the run ends.
  std::size_t show_same_run(const std::vector<Op>& ops, std::size_t i) {
    std::size_t end = i;
    while (end < ops.size() && ops[end].kind == OpKind::Same) ++end;
    const bool leading = i == 0;
    const bool trailing = end == ops.size();
    const std::size_t run = end - i;
    const std::size_t shown_before = leading ? 0 : std::min(run, limits_.context);
    const std::size_t shown_after = trailing ? 0 : std::min(run - shown_before, limits_.context);
    for (std::size_t k = 0; k < shown_before; ++k) show_op(ops[i + k], 0);
    const std::size_t left_out =
        run - shown_before - shown_after + (leading ? base() : 0) + (trailing ? golden_.skipped_tail : 0);
    if (left_out > 0) rows_.note("(" + count_text(left_out, "same line", "same lines") + " left out)");
    for (std::size_t k = end - shown_after; k < end; ++k) show_op(ops[k], 0);
    return end;
  }

  // A change block needs room for a few rows of each side and its cuts.
  std::size_t room() const { return limits_.rows > rows_.count() ? limits_.rows - rows_.count() : 0; }
  bool room_for_a_block() const { return room() >= 6; }

  void leave_out_the_rest(const std::vector<Op>& ops, std::size_t i) {
    std::size_t removed = 0;
    std::size_t added = 0;
    for (std::size_t k = i; k < ops.size(); ++k) {
      removed += ops[k].kind == OpKind::Removed ? 1 : 0;
      added += ops[k].kind == OpKind::Added ? 1 : 0;
    }
    rows_.note("(the rest left out: " + count_text(removed, "removed line", "removed lines") + " and " +
               count_text(added, "added line", "added lines") + ")");
  }

  // The removed lines of a block, then the added ones, each side cut to its
  // share of the room; a line's window is around where it differs from its
  // partner on the other side. Gives where the block ends.
  std::size_t show_change_block(const std::vector<Op>& ops, std::size_t i) {
    const std::size_t room_left = room();
    std::vector<const Op*> removed;
    std::vector<const Op*> added;
    while (i < ops.size() && ops[i].kind != OpKind::Same) {
      (ops[i].kind == OpKind::Removed ? removed : added).push_back(&ops[i]);
      ++i;
    }
    show_side(removed, added, true, "removed", room_left);
    show_side(added, removed, false, "added", room_left);
    return i;
  }

  void show_side(const std::vector<const Op*>& lines, const std::vector<const Op*>& partners, bool golden_side,
                 std::string_view what, std::size_t room_left) {
    const std::size_t shown = std::min({lines.size(), limits_.block, (room_left - 4) / 2});
    for (std::size_t k = 0; k < shown; ++k) {
      std::size_t focus = 0;
      if (k < partners.size()) {
        const std::string_view mine = golden_side ? line_text(g_, golden_.lines[lines[k]->golden])
                                                  : line_text(o_, observed_.lines[lines[k]->observed]);
        const std::string_view theirs = golden_side ? line_text(o_, observed_.lines[partners[k]->observed])
                                                    : line_text(g_, golden_.lines[partners[k]->golden]);
        focus = line_diff::first_difference(mine, theirs);
      }
      show_op(*lines[k], focus);
    }
    if (lines.size() > shown) {
      rows_.note("(" +
                     count_text(lines.size() - shown, "more " + std::string(what) + " line",
                                "more " + std::string(what) + " lines") +
                     " left out)",
                 golden_side ? '-' : '+');
    }
  }

  std::string_view g_;
  std::string_view o_;
  const Excerpt& golden_;
  const Excerpt& observed_;
  const ViewLimits& limits_;
  const ViewSides& sides_;
  Rows& rows_;
};

// The first word of a marker: letters, digits, '_' and any byte outside ASCII.
std::string_view first_word(std::string_view marker) {
  auto word_byte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  std::size_t word_end = 0;
  while (word_end < marker.size() && word_byte(marker[word_end])) ++word_end;
  return marker.substr(0, word_end);
}

// Where `word` first stands in `text`, ASCII case ignored; npos for nowhere or
// an empty word.
std::size_t find_word(std::string_view text, std::string_view word) {
  if (word.empty()) return text.npos;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto hit = std::search(text.begin(), text.end(), word.begin(), word.end(),
                               [&](char a, char b) { return lower(a) == lower(b); });
  return hit == text.end() ? text.npos : static_cast<std::size_t>(hit - text.begin());
}

// The rows of a captured stream's lines, marked and windowed as asked.
class StreamRows {
 public:
  StreamRows(std::string_view captured, const std::vector<Line>& lines, const ViewLimits& limits, Rows& rows)
      : captured_(captured), lines_(lines), limits_(limits), rows_(rows) {}

  void show(std::size_t index, std::size_t focus, char mark) {
    rows_.content(mark, 0, index + 1, visible_line(line_text(captured_, lines_[index]), focus, limits_.width));
    if (!lines_[index].line_feed) rows_.note("\\ ends without a line feed", mark);
  }

  // The lines that hold the marker's first word, the first few of them, each
  // windowed around the word; the others counted.
  void show_closest(std::string_view word) {
    std::vector<std::size_t> closest;
    std::size_t closest_total = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (find_word(line_text(captured_, lines_[i]), word) == std::string_view::npos) continue;
      ++closest_total;
      if (closest.size() < limits_.block / 2 + 1) closest.push_back(i);
    }
    if (closest.empty()) return;
    rows_.plain("closest lines (holding " + visible_line(word, 0, limits_.width) + ", case ignored):");
    for (const std::size_t index : closest) show(index, find_word(line_text(captured_, lines_[index]), word), '+');
    if (closest_total > closest.size()) {
      rows_.note("(" + count_text(closest_total - closest.size(), "more such line", "more such lines") + " left out)");
    }
    rows_.plain("all of it:");
  }

  // The whole stream, or its first two thirds and its last third of the lines
  // the view shows in full, with the lines between counted.
  void show_all() {
    const std::size_t count = lines_.size();
    const std::size_t head = count > limits_.marker_lines ? limits_.marker_lines * 2 / 3 : count;
    const std::size_t tail = count > limits_.marker_lines ? limits_.marker_lines - head : 0;
    for (std::size_t i = 0; i < head; ++i) show(i, 0, ' ');
    if (head + tail < count) rows_.note("(" + count_text(count - head - tail, "line", "lines") + " left out)");
    for (std::size_t i = count - tail; i < count; ++i) show(i, 0, ' ');
  }

 private:
  std::string_view captured_;
  const std::vector<Line>& lines_;
  const ViewLimits& limits_;
  Rows& rows_;
};

}  // namespace

std::string byte_difference_view(std::string_view g, std::string_view o, const DifferenceColours& colours,
                                 const ViewLimits& limits, const ViewSides& sides) {
  const std::size_t at = line_diff::first_difference(g, o);
  if (at == g.size() && at == o.size()) return "no difference (" + count_text(g.size(), "byte", "bytes") + ")\n";
  const Excerpts excerpts = line_diff::excerpts_around(g, o, at, limits.context);
  const std::size_t head = line_diff::common_head(g, excerpts.golden, o, excerpts.observed);
  const std::string header = first_difference_line(g, o, excerpts, head, at, sides);
  const std::size_t last_number = excerpts.golden.skipped_head +
                                  std::max(excerpts.golden.lines.size(), excerpts.observed.lines.size()) +
                                  excerpts.golden.skipped_tail;
  Rows rows(colours, digits(last_number));
  if (not_text_around(g, o, at)) {
    hex_view(g, o, at, limits, sides, rows);
  } else {
    LineRows(g, o, excerpts, limits, sides, rows)
        .show(line_diff::diff_lines(g, excerpts.golden, o, excerpts.observed, head));
  }
  return header + rows.take();
}

std::string missing_marker_view(std::string_view marker, std::string_view captured, const DifferenceColours& colours,
                                const ViewLimits& limits) {
  const std::vector<Line> lines = line_diff::split_lines(captured);
  Rows rows(colours, digits(lines.size()));
  rows.note("marker: " + visible_line(marker, 0, limits.width), '-');
  if (captured.empty()) {
    rows.plain("standard error is empty");
    return rows.take();
  }
  rows.plain("standard error, " + count_text(lines.size(), "line", "lines") + ", " +
             count_text(captured.size(), "byte", "bytes") + ":");
  StreamRows stream(captured, lines, limits, rows);
  stream.show_closest(first_word(marker));
  stream.show_all();
  return rows.take();
}

}  // namespace golden
