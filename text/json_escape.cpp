/*
 * Builds a table of JSON escapes at compile time, so finding the escape of a byte at run time is
 * one index. json_escape asks json_escape_sequence about each byte and copies the byte itself when
 * the answer is empty.
 */
#include "text/json_escape.h"

#include <array>

namespace golden {

namespace {

// Every escape is at most six characters ("\u001f"); a table of fixed slots keeps
// the per-byte lookup of the report writers a single index.
struct EscapeSlot {
  char text[6];
  // Zero marks a byte that stands for itself; `text` has no terminator, so only this bounds it.
  unsigned char length;
};

constexpr std::array<EscapeSlot, 128> kEscapes = [] {
  std::array<EscapeSlot, 128> table{};
  constexpr char kHexDigits[] = "0123456789abcdef";
  const auto set = [&](unsigned byte, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) table[byte].text[i] = text[i];
    table[byte].length = static_cast<unsigned char>(text.size());
  };
  // The short forms set below must come after this loop: for 0x0A they leave "000a" behind in the
  // slot, hidden by length 2.
  for (unsigned byte = 0; byte < 0x20; ++byte) {
    const char digits[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
    set(byte, std::string_view(digits, sizeof digits));
  }
  set(0x7F, "\\u007f");
  set('"', "\\\"");
  set('\\', "\\\\");
  set(0x08, "\\b");
  set(0x09, "\\t");
  set(0x0A, "\\n");
  set(0x0C, "\\f");
  set(0x0D, "\\r");
  return table;
}();

}  // namespace

std::string_view json_escape_sequence(unsigned char byte) {
  if (byte >= kEscapes.size()) return {};
  return std::string_view(kEscapes[byte].text, kEscapes[byte].length);
}

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const std::string_view escape = json_escape_sequence(static_cast<unsigned char>(c));
    if (escape.empty()) {
      out += c;
    } else {
      out += escape;
    }
  }
  return out;
}

}  // namespace golden
