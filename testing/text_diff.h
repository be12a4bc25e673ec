// Byte-exact comparison of two texts with a line diff for the failure message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace golden::test_support {

// Control characters and the backslash escaped ("\\x0A", "\\\\"), so that a
// message shows what differs.
inline std::string visible(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

namespace diff_detail {

// Lines made visible without their line ends; trailing blanks and a last line
// without a line end are marked, since both matter in these texts.
inline std::vector<std::string> split_lines(std::string_view text) {
  const auto shown = [](std::string_view line) {
    std::string out = visible(line);
    if (!out.empty() && out.back() == ' ') out += "\xc2\xb6";
    return out;
  };
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(shown(text.substr(start)) + "  <no line end>");
      break;
    }
    lines.push_back(shown(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace diff_detail

// A line diff of two texts: "  " common, "- " expected only, "+ " actual only.
inline std::string text_diff(std::string_view expected, std::string_view actual) {
  const std::vector<std::string> a = diff_detail::split_lines(expected);
  const std::vector<std::string> b = diff_detail::split_lines(actual);
  // Longest common subsequence over lines; the texts are small.
  std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string diff = "--- expected\n+++ actual\n";
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      diff += "  " + a[i++] + "\n";
      ++j;
    } else if (j < b.size() && (i == a.size() || common[i][j + 1] > common[i + 1][j])) {
      diff += "+ " + b[j++] + "\n";
    } else {
      diff += "- " + a[i++] + "\n";
    }
  }
  return diff;
}

// Byte-exact comparison; on a mismatch the line diff.
inline ::testing::AssertionResult same_text(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "texts differ:\n" << text_diff(expected, actual);
}

}  // namespace golden::test_support
