#include "text/visible_line.h"

#include <algorithm>
#include <utility>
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

// The whole line, when its rendering fits `width` columns.
bool whole_line_fits(std::string_view line, std::size_t trail, std::size_t width, std::string& whole) {
  if (line.size() > width) return false;
  std::size_t used = 0;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t columns = 0;
    at += append_token(line, at, trail, whole, columns);
    used += columns;
  }
  return used <= width;
}

// Where the window of a long line starts: a quarter of the width before the
// focus, on a character's first byte, and then later while the characters
// before the focus take more than a third of the row.
std::size_t window_start(std::string_view line, std::size_t focus, std::size_t trail, std::size_t width) {
  std::size_t begin = focus > width / 4 ? focus - width / 4 : 0;
  for (int back = 0; back < 3 && begin > 0 && continuation(line, begin); ++back) --begin;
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
  return begin;
}

// The window from `begin` on, as wide as the row allows but never ending
// before the focus, with the cut on either side counted.
std::string window(std::string_view line, std::size_t begin, std::size_t focus, std::size_t trail, std::size_t width) {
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

}  // namespace

std::string count_text(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string visible_line(std::string_view line, std::size_t focus, std::size_t width) {
  width = std::max<std::size_t>(width, 24);
  focus = std::min(focus, line.size());
  const std::size_t trail = trailing_blanks(line);
  if (std::string whole; whole_line_fits(line, trail, width, whole)) return whole;
  return window(line, window_start(line, focus, trail, width), focus, trail, width);
}

}  // namespace golden
