// Kept fast by the "golden difference view" row of bench/reports.cpp: two large
// outputs that differ in one byte must cost a few passes over their bytes,
// never a comparison of every line with every other.
#include "text/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace golden::line_diff {

namespace {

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

}  // namespace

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

std::string_view line_text(std::string_view text, const Line& line) {
  return text.substr(line.start, line.end - line.start);
}

bool same_line(std::string_view a, const Line& la, std::string_view b, const Line& lb) {
  return la.line_feed == lb.line_feed && line_text(a, la) == line_text(b, lb);
}

std::size_t first_difference(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 4096;
  std::size_t at = 0;
  while (at + kBlock <= common && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < common && a[at] == b[at]) ++at;
  return at;
}

Excerpts excerpts_around(std::string_view g, std::string_view o, std::size_t at, std::size_t context) {
  // The line of the first difference starts both excerpts; the common tail of
  // the two begins after the first line feed inside it.
  const std::size_t last_feed = std::string_view(g.data(), at).rfind('\n');
  const std::size_t head_start = last_feed == std::string::npos ? 0 : last_feed + 1;
  const std::size_t suffix = common_suffix(g, o, std::min(g.size(), o.size()) - at);
  const std::size_t feed_in_tail = g.find('\n', g.size() - suffix);
  const std::size_t g_tail = feed_in_tail == std::string::npos ? g.size() : feed_in_tail + 1;
  const std::size_t o_tail = g_tail - g.size() + o.size();
  Excerpts excerpts;
  excerpts.golden = excerpt(g, head_start, g_tail, context);
  excerpts.observed = excerpt(o, head_start, o_tail, context, &excerpts.golden);
  return excerpts;
}

std::size_t common_head(std::string_view g, const Excerpt& ge, std::string_view o, const Excerpt& oe) {
  std::size_t head = 0;
  while (head < ge.lines.size() && head < oe.lines.size() && same_line(g, ge.lines[head], o, oe.lines[head])) ++head;
  return head;
}

std::vector<Op> diff_lines(std::string_view g, const Excerpt& ge, std::string_view o, const Excerpt& oe,
                           std::size_t head) {
  const std::vector<Line>& gl = ge.lines;
  const std::vector<Line>& ol = oe.lines;
  std::size_t tail = 0;
  while (tail < gl.size() - head && tail < ol.size() - head &&
         same_line(g, gl[gl.size() - 1 - tail], o, ol[ol.size() - 1 - tail])) {
    ++tail;
  }
  std::vector<Op> ops;
  ops.reserve(gl.size() + 1);
  for (std::size_t i = 0; i < head; ++i) ops.push_back({OpKind::Same, i, i});
  for (const Op& op : middle_ops(g, gl, head, gl.size() - tail, o, ol, head, ol.size() - tail)) ops.push_back(op);
  for (std::size_t i = tail; i > 0; --i) ops.push_back({OpKind::Same, gl.size() - i, ol.size() - i});
  return ops;
}

}  // namespace golden::line_diff
