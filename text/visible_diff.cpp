// Kept fast by the "golden difference view" row of bench/reports.cpp: two large
// outputs that differ in one byte must cost a few passes over their bytes,
// never a comparison of every line with every other.
#include "text/visible_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/utf8.h"

namespace golden {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Code points that show nothing, or only space, on a terminal: they would hide
// a difference if written as they are.
bool invisible(char32_t c) {
  if (c < 0xA0) return c >= 0x7F;  // DEL and the C1 controls
  if (c == 0xA0 || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x1680) return true;
  if (c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F)) return true;
  if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F)) return true;
  if (c == 0x2800 || c == 0x3000 || c == 0x3164 || c == 0xFEFF || c == 0xFFA0) return true;
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFFF0 && c <= 0xFFFB) || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  if ((c & 0xFFFE) == 0xFFFE) return true;  // the noncharacters at the end of every plane
  if ((c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)) return true;
  return c >= 0xE0000 && c <= 0xE0FFF;  // tags and variation selectors
}

void append_code_point_escape(std::string& out, char32_t c) {
  std::string digits;
  for (char32_t rest = c; rest != 0 || digits.size() < 4; rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xF]);
  out += "\\u{" + digits + "}";
}

// Renders the character at `at` and says how many bytes it took and how many
// display columns its rendering takes. Spaces at or after `trail` end the line.
std::size_t append_token(std::string_view line, std::size_t at, std::size_t trail, std::string& out,
                         std::size_t& columns) {
  const auto byte = static_cast<unsigned char>(line[at]);
  const std::size_t before = out.size();
  std::size_t taken = 1;
  if (byte < 0x80) {
    switch (byte) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      case 0x1B: out += "\\e"; break;
      case ' ': out += at >= trail ? "\\s" : " "; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          append_byte_escape(out, byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
    columns = out.size() - before;
    return taken;
  }
  const Utf8Step step = decode_utf8_step(line, at);
  taken = step.length;
  if (!step.valid) {
    for (std::size_t i = 0; i < taken; ++i) append_byte_escape(out, static_cast<unsigned char>(line[at + i]));
    columns = out.size() - before;
  } else if (invisible(step.code_point)) {
    append_code_point_escape(out, step.code_point);
    columns = out.size() - before;
  } else {
    out.append(line.substr(at, taken));
    columns = 1;
  }
  return taken;
}

// Where the spaces and tabs that end the line begin.
std::size_t trailing_blanks(std::string_view line) {
  std::size_t trail = line.size();
  while (trail > 0 && (line[trail - 1] == ' ' || line[trail - 1] == '\t')) --trail;
  return trail;
}

bool continuation(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Byte offset of the first difference; the shorter size when one side starts
// the other. Whole blocks go through memcmp first.
std::size_t first_difference(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 4096;
  std::size_t at = 0;
  while (at + kBlock <= common && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < common && a[at] == b[at]) ++at;
  return at;
}

std::string count_text(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

struct Line {
  std::size_t start;
  std::size_t end;  // the line feed, or the end of the text
  bool line_feed;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    if (found == nullptr) {
      lines.push_back({start, text.size(), false});
      break;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    lines.push_back({start, end, true});
    start = end + 1;
  }
  return lines;
}

// Appends the lines of text[from, to), at most `limit` of them; `to` is the
// end of the text or just after a line feed.
void append_lines(std::string_view text, std::size_t from, std::size_t to, std::size_t limit,
                  std::vector<Line>& lines) {
  for (std::size_t start = from, taken = 0; start < to && taken < limit; ++taken) {
    const void* found = std::memchr(text.data() + start, '\n', to - start);
    if (found == nullptr) {
      lines.push_back({start, to, false});
      return;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    lines.push_back({start, end, true});
    start = end + 1;
  }
}

// Counted eight bytes at a time: a byte of the word that equals the line feed
// becomes zero, each zero byte leaves a one in the low bit of its byte in
// `hits`, and the bytes of the sum are added up before any can overflow.
std::size_t count_line_feeds(std::string_view text, std::size_t from, std::size_t to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  std::size_t count = 0;
  std::size_t at = from;
  while (at + 8 <= to) {
    std::uint64_t sums = 0;
    for (int round = 0; round < 255 && at + 8 <= to; ++round, at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, 8);
      const std::uint64_t x = word ^ (kOnes * '\n');
      const std::uint64_t hits = (~(((x & kLow7) + kLow7) | x) & ~kLow7) >> 7;
      sums += hits;
    }
    count += static_cast<std::size_t>((sums * kOnes) >> 56);
  }
  for (; at < to; ++at) count += text[at] == '\n' ? 1 : 0;
  return count;
}

// Bytes the two end with alike, at most `limit`; whole blocks through memcmp.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kBlock = 4096;
  std::size_t length = 0;
  while (length + kBlock <= limit &&
         std::memcmp(a.data() + a.size() - length - kBlock, b.data() + b.size() - length - kBlock, kBlock) == 0) {
    length += kBlock;
  }
  while (length < limit && a[a.size() - 1 - length] == b[b.size() - 1 - length]) ++length;
  return length;
}

// The lines a view can show of one side: a few before the line of the first
// difference, those from there to where the common tail begins, and a few of
// that tail. The lines between are only counted.
struct Excerpt {
  std::vector<Line> lines;
  std::size_t skipped_head = 0;  // same lines before the first one kept
  std::size_t skipped_tail = 0;  // same lines after the last one kept
};

// `counted`: the excerpt of the other side, whose head and tail are these
// bytes too, so that they are counted once.
Excerpt excerpt(std::string_view text, std::size_t head_start, std::size_t tail_start, std::size_t context,
                const Excerpt* counted = nullptr) {
  Excerpt kept;
  std::size_t from = head_start;
  for (std::size_t k = 0; k < context && from > 0; ++k) {
    const std::size_t previous = from >= 2 ? std::string_view(text.data(), from - 1).rfind('\n') : std::string::npos;
    from = previous == std::string::npos ? 0 : previous + 1;
  }
  kept.skipped_head = counted != nullptr ? counted->skipped_head : count_line_feeds(text, 0, from);
  append_lines(text, from, tail_start, std::string::npos, kept.lines);
  const std::size_t middle = kept.lines.size();
  append_lines(text, tail_start, text.size(), context, kept.lines);
  if (counted != nullptr) {
    kept.skipped_tail = counted->skipped_tail;
    return kept;
  }
  const std::size_t tail_lines =
      count_line_feeds(text, tail_start, text.size()) + (text.size() > tail_start && text.back() != '\n' ? 1 : 0);
  kept.skipped_tail = tail_lines - (kept.lines.size() - middle);
  return kept;
}

std::string_view line_text(std::string_view text, const Line& line) {
  return text.substr(line.start, line.end - line.start);
}

bool same_line(std::string_view a, const Line& la, std::string_view b, const Line& lb) {
  return la.line_feed == lb.line_feed && line_text(a, la) == line_text(b, lb);
}

enum class OpKind { Same, Removed, Added };
struct Op {
  OpKind kind;
  std::size_t golden;    // line index, for Same and Removed
  std::size_t observed;  // line index, for Same and Added
};

// Lines paired in order, looking a few lines ahead on either side for the next
// pair: not the shortest edit script, but linear in the number of lines, for
// differences too many for the exact search.
std::vector<Op> nearby_ops(std::string_view g, const std::vector<Line>& gl, std::size_t g0, std::size_t g1,
                           std::string_view o, const std::vector<Line>& ol, std::size_t o0, std::size_t o1) {
  constexpr std::size_t kLookAhead = 32;
  std::vector<Op> ops;
  std::size_t x = g0;
  std::size_t y = o0;
  auto eq = [&](std::size_t a, std::size_t b) { return a < g1 && b < o1 && same_line(g, gl[a], o, ol[b]); };
  while (x < g1 && y < o1) {
    if (eq(x, y)) {
      ops.push_back({OpKind::Same, x++, y++});
      continue;
    }
    std::size_t skip_golden = 0;
    std::size_t skip_observed = 0;
    for (std::size_t k = 1; k <= kLookAhead; ++k) {
      if (eq(x + k, y)) {
        skip_golden = k;
      } else if (eq(x, y + k)) {
        skip_observed = k;
      } else if (eq(x + k, y + k)) {
        skip_golden = k;
        skip_observed = k;
      } else {
        continue;
      }
      break;
    }
    if (skip_golden == 0 && skip_observed == 0) skip_golden = skip_observed = 1;
    for (std::size_t k = 0; k < skip_golden; ++k) ops.push_back({OpKind::Removed, x++, 0});
    for (std::size_t k = 0; k < skip_observed; ++k) ops.push_back({OpKind::Added, 0, y++});
  }
  while (x < g1) ops.push_back({OpKind::Removed, x++, 0});
  while (y < o1) ops.push_back({OpKind::Added, 0, y++});
  return ops;
}

// The line diff of the lines between the common head and tail: the shortest
// edit script while it needs at most `max_edits` edits (time and memory grow
// with that bound, not with the product of the sizes), else the nearby pairing.
std::vector<Op> middle_ops(std::string_view g, const std::vector<Line>& gl, std::size_t g0, std::size_t g1,
                           std::string_view o, const std::vector<Line>& ol, std::size_t o0, std::size_t o1) {
  constexpr long kMaxEdits = 64;
  const long n = static_cast<long>(g1 - g0);
  const long m = static_cast<long>(o1 - o0);
  const long offset = kMaxEdits + 1;
  std::vector<long> v(static_cast<std::size_t>(2 * kMaxEdits + 3), 0);
  std::vector<std::vector<long>> trace;
  long found = -1;
  for (long d = 0; d <= kMaxEdits && found < 0; ++d) {
    for (long k = -d; k <= d; k += 2) {
      const bool down = k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]);
      long x = down ? v[offset + k + 1] : v[offset + k - 1] + 1;
      long y = x - k;
      while (x < n && y < m &&
             same_line(g, gl[g0 + static_cast<std::size_t>(x)], o, ol[o0 + static_cast<std::size_t>(y)])) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.push_back(v);
  }
  std::vector<Op> ops;
  if (found < 0) return nearby_ops(g, gl, g0, g1, o, ol, o0, o1);
  long x = n;
  long y = m;
  auto same = [&](long at_x, long at_y) {
    ops.push_back({OpKind::Same, g0 + static_cast<std::size_t>(at_x), o0 + static_cast<std::size_t>(at_y)});
  };
  for (long d = found; d > 0; --d) {
    const std::vector<long>& before = trace[static_cast<std::size_t>(d - 1)];
    const long k = x - y;
    const bool down = k == -d || (k != d && before[offset + k - 1] < before[offset + k + 1]);
    const long prev_k = down ? k + 1 : k - 1;
    const long prev_x = before[offset + prev_k];
    const long prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) same(--x, --y);
    if (down) {
      ops.push_back({OpKind::Added, 0, o0 + static_cast<std::size_t>(--y)});
    } else {
      ops.push_back({OpKind::Removed, g0 + static_cast<std::size_t>(--x), 0});
    }
  }
  while (x > 0 && y > 0) same(--x, --y);
  std::reverse(ops.begin(), ops.end());
  return ops;
}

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

// Where `line` first differs from `other`, for the window of a long line.
std::size_t focus_against(std::string_view line, std::string_view other) { return first_difference(line, other); }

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

void hex_view(std::string_view g, std::string_view o, std::size_t at, const ViewLimits& limits, Rows& rows) {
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
    rows.note("(" + count_text(g_rest, "golden byte", "golden bytes") + " and " +
              count_text(o_rest, "observed byte", "observed bytes") + " after these left out)");
  }
}

std::size_t digits(std::size_t number) { return std::to_string(number).size(); }

}  // namespace

std::string visible_line(std::string_view line, std::size_t focus, std::size_t width) {
  width = std::max<std::size_t>(width, 24);
  focus = std::min(focus, line.size());
  const std::size_t trail = trailing_blanks(line);
  if (line.size() <= width) {
    std::string whole;
    std::size_t used = 0;
    for (std::size_t at = 0; at < line.size();) {
      std::size_t columns = 0;
      at += append_token(line, at, trail, whole, columns);
      used += columns;
    }
    if (used <= width) return whole;
  }
  std::size_t begin = focus > width / 4 ? focus - width / 4 : 0;
  for (int back = 0; back < 3 && begin > 0 && continuation(line, begin); ++back) --begin;
  // Drop characters from the front while those before the focus take more
  // than a third of the row.
  std::vector<std::pair<std::size_t, std::size_t>> before;  // bytes, columns
  std::size_t before_columns = 0;
  std::string scratch;
  for (std::size_t at = begin; at < focus;) {
    std::size_t columns = 0;
    const std::size_t taken = append_token(line, at, trail, scratch, columns);
    before.emplace_back(taken, columns);
    before_columns += columns;
    at += taken;
  }
  for (std::size_t i = 0; i < before.size() && before_columns > width / 3; ++i) {
    begin += before[i].first;
    before_columns -= before[i].second;
  }
  std::string out;
  if (begin > 0) out += "\\[" + count_text(begin, "byte", "bytes") + "]";
  std::size_t used = 0;
  std::size_t at = begin;
  while (at < line.size()) {
    std::string token;
    std::size_t columns = 0;
    const std::size_t taken = append_token(line, at, trail, token, columns);
    if (used + columns > width && at > focus) break;
    out += token;
    used += columns;
    at += taken;
  }
  if (at < line.size()) out += "\\[" + count_text(line.size() - at, "byte", "bytes") + "]";
  return out;
}

std::string byte_difference_view(std::string_view g, std::string_view o, const DifferenceColours& colours,
                                 const ViewLimits& limits) {
  const std::size_t at = first_difference(g, o);
  if (at == g.size() && at == o.size()) return "no difference (" + count_text(g.size(), "byte", "bytes") + ")\n";

  // Only the lines around the difference are split: the common head and tail
  // of large outputs cost a count of their line feeds.
  const std::size_t last_feed = std::string_view(g.data(), at).rfind('\n');
  const std::size_t head_start = last_feed == std::string::npos ? 0 : last_feed + 1;
  const std::size_t suffix = common_suffix(g, o, std::min(g.size(), o.size()) - at);
  const std::size_t feed_in_tail = g.find('\n', g.size() - suffix);
  const std::size_t g_tail = feed_in_tail == std::string::npos ? g.size() : feed_in_tail + 1;
  const std::size_t o_tail = g_tail - g.size() + o.size();
  const Excerpt g_excerpt = excerpt(g, head_start, g_tail, limits.context);
  const Excerpt o_excerpt = excerpt(o, head_start, o_tail, limits.context, &g_excerpt);
  const std::vector<Line>& gl = g_excerpt.lines;
  const std::vector<Line>& ol = o_excerpt.lines;
  const std::size_t base = g_excerpt.skipped_head;
  std::size_t head = 0;
  while (head < gl.size() && head < ol.size() && same_line(g, gl[head], o, ol[head])) ++head;
  std::size_t tail = 0;
  while (tail < gl.size() - head && tail < ol.size() - head &&
         same_line(g, gl[gl.size() - 1 - tail], o, ol[ol.size() - 1 - tail])) {
    ++tail;
  }
  const std::size_t line_start = head < gl.size() ? gl[head].start : (head < ol.size() ? ol[head].start : at);
  const std::string_view start_side = head < gl.size() ? g : o;

  std::string out = "first difference: line " + std::to_string(base + head + 1) + ", column " +
                    std::to_string(column_of(start_side, line_start, at)) + ", byte offset " + std::to_string(at) +
                    " (golden " + count_text(g.size(), "byte", "bytes") + ", observed " +
                    count_text(o.size(), "byte", "bytes") + ")\n";
  Rows rows(colours, digits(base + std::max(gl.size(), ol.size()) + g_excerpt.skipped_tail));

  constexpr std::size_t kReach = 512;
  if (mostly_not_text(around(g, at, kReach)) || mostly_not_text(around(o, at, kReach))) {
    hex_view(g, o, at, limits, rows);
    return out + rows.take();
  }

  std::vector<Op> ops;
  ops.reserve(gl.size() + 1);
  for (std::size_t i = 0; i < head; ++i) ops.push_back({OpKind::Same, i, i});
  for (const Op& op : middle_ops(g, gl, head, gl.size() - tail, o, ol, head, ol.size() - tail)) ops.push_back(op);
  for (std::size_t i = tail; i > 0; --i) ops.push_back({OpKind::Same, gl.size() - i, ol.size() - i});

  auto show = [&](const Op& op, std::size_t focus) {
    switch (op.kind) {
      case OpKind::Same: {
        rows.content(' ', base + op.golden + 1, base + op.observed + 1,
                     visible_line(line_text(g, gl[op.golden]), focus, limits.width));
        if (!gl[op.golden].line_feed) rows.note("\\ both end without a line feed");
        return;
      }
      case OpKind::Removed:
        rows.content('-', base + op.golden + 1, 0, visible_line(line_text(g, gl[op.golden]), focus, limits.width));
        if (!gl[op.golden].line_feed) rows.note("\\ golden ends without a line feed", '-');
        return;
      case OpKind::Added:
        rows.content('+', 0, base + op.observed + 1, visible_line(line_text(o, ol[op.observed]), focus, limits.width));
        if (!ol[op.observed].line_feed) rows.note("\\ observed ends without a line feed", '+');
        return;
    }
  };

  std::size_t i = 0;
  while (i < ops.size()) {
    if (ops[i].kind == OpKind::Same) {
      std::size_t end = i;
      while (end < ops.size() && ops[end].kind == OpKind::Same) ++end;
      const bool leading = i == 0;
      const bool trailing = end == ops.size();
      const std::size_t run = end - i;
      const std::size_t shown_before = leading ? 0 : std::min(run, limits.context);
      const std::size_t shown_after = trailing ? 0 : std::min(run - shown_before, limits.context);
      for (std::size_t k = 0; k < shown_before; ++k) show(ops[i + k], 0);
      const std::size_t left_out =
          run - shown_before - shown_after + (leading ? base : 0) + (trailing ? g_excerpt.skipped_tail : 0);
      if (left_out > 0) rows.note("(" + count_text(left_out, "same line", "same lines") + " left out)");
      for (std::size_t k = end - shown_after; k < end; ++k) show(ops[k], 0);
      i = end;
      continue;
    }
    // A change block needs room for a few rows of each side and its cuts.
    const std::size_t room = limits.rows > rows.count() ? limits.rows - rows.count() : 0;
    if (room < 6) {
      std::size_t removed = 0;
      std::size_t added = 0;
      for (std::size_t k = i; k < ops.size(); ++k) {
        removed += ops[k].kind == OpKind::Removed ? 1 : 0;
        added += ops[k].kind == OpKind::Added ? 1 : 0;
      }
      rows.note("(the rest left out: " + count_text(removed, "removed line", "removed lines") + " and " +
                count_text(added, "added line", "added lines") + ")");
      break;
    }
    std::vector<const Op*> removed;
    std::vector<const Op*> added;
    while (i < ops.size() && ops[i].kind != OpKind::Same) {
      (ops[i].kind == OpKind::Removed ? removed : added).push_back(&ops[i]);
      ++i;
    }
    auto block = [&](const std::vector<const Op*>& lines, const std::vector<const Op*>& partners, bool golden_side,
                     std::string_view what) {
      const std::size_t shown = std::min({lines.size(), limits.block, (room - 4) / 2});
      for (std::size_t k = 0; k < shown; ++k) {
        std::size_t focus = 0;
        if (k < partners.size()) {
          const std::string_view mine =
              golden_side ? line_text(g, gl[lines[k]->golden]) : line_text(o, ol[lines[k]->observed]);
          const std::string_view theirs =
              golden_side ? line_text(o, ol[partners[k]->observed]) : line_text(g, gl[partners[k]->golden]);
          focus = focus_against(mine, theirs);
        }
        show(*lines[k], focus);
      }
      if (lines.size() > shown) {
        rows.note("(" +
                      count_text(lines.size() - shown, "more " + std::string(what) + " line",
                                 "more " + std::string(what) + " lines") +
                      " left out)",
                  golden_side ? '-' : '+');
      }
    };
    block(removed, added, true, "removed");
    block(added, removed, false, "added");
  }
  return out + rows.take();
}

std::string missing_marker_view(std::string_view marker, std::string_view captured, const DifferenceColours& colours,
                                const ViewLimits& limits) {
  const std::vector<Line> lines = split_lines(captured);
  Rows rows(colours, digits(lines.size()));
  rows.note("marker: " + visible_line(marker, 0, limits.width), '-');
  if (captured.empty()) {
    rows.plain("standard error is empty");
    return rows.take();
  }
  rows.plain("standard error, " + count_text(lines.size(), "line", "lines") + ", " +
             count_text(captured.size(), "byte", "bytes") + ":");

  std::size_t word_end = 0;
  auto word_byte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  while (word_end < marker.size() && word_byte(marker[word_end])) ++word_end;
  const std::string_view word = marker.substr(0, word_end);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto find_word = [&](std::string_view text) -> std::size_t {
    if (word.empty()) return text.npos;
    const auto hit = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                 [&](char a, char b) { return lower(a) == lower(b); });
    return hit == text.end() ? text.npos : static_cast<std::size_t>(hit - text.begin());
  };

  std::vector<std::size_t> closest;
  std::size_t closest_total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (find_word(line_text(captured, lines[i])) == std::string_view::npos) continue;
    ++closest_total;
    if (closest.size() < limits.block / 2 + 1) closest.push_back(i);
  }
  auto show = [&](std::size_t index, std::size_t focus, char mark) {
    rows.content(mark, 0, index + 1, visible_line(line_text(captured, lines[index]), focus, limits.width));
    if (!lines[index].line_feed) rows.note("\\ ends without a line feed", mark);
  };
  if (!closest.empty()) {
    rows.plain("closest lines (holding " + visible_line(word, 0, limits.width) + ", case ignored):");
    for (const std::size_t index : closest) {
      const std::size_t hit = find_word(line_text(captured, lines[index]));
      show(index, hit, '+');
    }
    if (closest_total > closest.size()) {
      rows.note("(" + count_text(closest_total - closest.size(), "more such line", "more such lines") + " left out)");
    }
    rows.plain("all of it:");
  }
  const std::size_t head = lines.size() > limits.marker_lines ? limits.marker_lines * 2 / 3 : lines.size();
  const std::size_t tail = lines.size() > limits.marker_lines ? limits.marker_lines - head : 0;
  for (std::size_t i = 0; i < head; ++i) show(i, 0, ' ');
  if (head + tail < lines.size()) {
    rows.note("(" + count_text(lines.size() - head - tail, "line", "lines") + " left out)");
  }
  for (std::size_t i = lines.size() - tail; i < lines.size(); ++i) show(i, 0, ' ');
  return rows.take();
}

}  // namespace golden
