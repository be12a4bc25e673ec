// The view of two differing byte strings: whatever the bytes, it writes no
// control byte but the line feed (and escape sequences only as the colours it
// was given), names the right first byte offset, and stays within its bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "text/visible_diff.h"

namespace {

constexpr std::size_t kMaxLines = 39;      // one more, the section's own line, makes 40
constexpr std::size_t kMaxRowBytes = 700;  // 100 columns of up to 4 bytes, marks, numbers and cuts

// The colours a terminal would give, so that their bytes can be told apart.
const golden::DifferenceColours kColours{"\x1b[31m", "\x1b[32m", "\x1b(B\x1b[m"};

std::string without_colours(std::string text) {
  for (const std::string& sequence : {kColours.removed, kColours.added, kColours.reset}) {
    for (std::size_t at = text.find(sequence); at != std::string::npos; at = text.find(sequence, at)) {
      text.erase(at, sequence.size());
    }
  }
  return text;
}

// Holds a view without colour to the rules of what reaches the terminal.
void check_plain_view(std::string_view input, const std::string& view) {
  FUZZ_CHECK(golden_fuzz::valid_utf8(view), input, view);
  for (std::size_t at = 0; at < view.size();) {
    const auto step = golden_fuzz::utf8_step(view, at);
    const char32_t c = *step.scalar;
    FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)), input, view);
    at += step.length;
  }
  FUZZ_CHECK(view.empty() || view.back() == '\n', input, view);
  FUZZ_CHECK(static_cast<std::size_t>(std::count(view.begin(), view.end(), '\n')) <= kMaxLines, input, view);
  for (std::size_t start = 0; start < view.size();) {
    const std::size_t end = view.find('\n', start);
    FUZZ_CHECK(end - start <= kMaxRowBytes, input, view.substr(start, end - start));
    start = end + 1;
  }
}

void check_view(std::string_view input, const std::string& plain, const std::string& coloured) {
  check_plain_view(input, plain);
  FUZZ_CHECK(without_colours(coloured) == plain, input, coloured);
}

}  // namespace

// The first byte splits the rest into the golden and the observed bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view rest = input.substr(1);
  const std::size_t split = rest.size() * data[0] / 255;
  const std::string_view golden = rest.substr(0, split);
  const std::string_view observed = rest.substr(split);

  const std::string plain = golden::byte_difference_view(golden, observed, {});
  check_view(input, plain, golden::byte_difference_view(golden, observed, kColours));
  if (golden != observed) {
    std::size_t first = 0;
    while (first < golden.size() && first < observed.size() && golden[first] == observed[first]) ++first;
    FUZZ_CHECK(plain.find(", byte offset " + std::to_string(first) + " ") != std::string::npos, input, plain);
  }

  const std::string_view marker = golden.substr(0, std::min<std::size_t>(golden.size(), 40));
  check_view(input, golden::missing_marker_view(marker, observed, {}),
             golden::missing_marker_view(marker, observed, kColours));
  return 0;
}
