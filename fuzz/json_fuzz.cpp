// The JSON escaper: whatever a case printed, the quoted value is valid JSON and
// reads back as the printed text (invalid UTF-8 replaced first, as the writer does).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "report/json.h"
#include "runner/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = golden::decode_utf8_lossy(input);
  const std::string literal = "\"" + golden::json_escape(text) + "\"";
  const std::optional<std::string> value = golden_fuzz::json_string_value(literal);
  FUZZ_CHECK(value.has_value(), input, literal);
  FUZZ_CHECK(*value == text, input, literal);
  // DEL is escaped too, so no byte below 0x20 and no 0x7F is ever written raw.
  for (const char c : literal) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F, input, literal);
  }
  return 0;
}
