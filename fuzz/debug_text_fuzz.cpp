// The debug form of text: always quoted, always valid UTF-8 without raw control
// characters, and for text an exact record of it (unescaping gives it back).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "text/debug.h"

namespace {

// Reads a debug form back into the text it shows; nothing when it is malformed.
std::optional<std::string> undebug(std::string_view form) {
  if (form.size() < 2 || form.front() != '"' || form.back() != '"') return std::nullopt;
  const std::string_view body = form.substr(1, form.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') return std::nullopt;  // a quote inside is always escaped
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case '0': text += '\0'; break;
      case 'u': {
        if (i + 1 >= body.size() || body[i + 1] != '{') return std::nullopt;
        const std::size_t close = body.find('}', i + 2);
        if (close == std::string_view::npos || close == i + 2 || close - (i + 2) > 6) return std::nullopt;
        char32_t code = 0;
        for (std::size_t k = i + 2; k < close; ++k) {
          const int digit = golden_fuzz::hex_value(body[k]);
          // Lower-case hexadecimal without leading zeros.
          if (digit < 0 || (body[k] >= 'A' && body[k] <= 'F')) return std::nullopt;
          if (k == i + 2 && digit == 0 && close - (i + 2) > 1) return std::nullopt;
          code = code * 16 + static_cast<char32_t>(digit);
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        golden_fuzz::append_utf8(text, code);
        i = close;
        break;
      }
      default: return std::nullopt;
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string form = golden::debug_text(input);
  FUZZ_CHECK(golden_fuzz::valid_utf8(form), input, form);
  for (const char c : form) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F, input, form);
  }
  const std::optional<std::string> back = undebug(form);
  FUZZ_CHECK(back.has_value(), input, form);
  if (golden_fuzz::valid_utf8(input)) {
    FUZZ_CHECK(*back == input, input, form);
  } else {
    // Bytes that are not text show as replacement characters, nothing else changes.
    FUZZ_CHECK(golden_fuzz::valid_utf8(*back), input, form);
  }

  const std::string bytes = golden::debug_bytes(input);
  FUZZ_CHECK(bytes.front() == '[' && bytes.back() == ']', input, bytes);
  return 0;
}
