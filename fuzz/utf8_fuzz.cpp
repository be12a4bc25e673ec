// UTF-8 decoding with replacement: the decoder, the validity test and the
// white-space trim against a decoder written from the Unicode Standard's table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "text/utf8.h"

namespace {

bool white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return false;
  }
}

// Trims a valid text by decoding it into characters first.
std::string_view reference_trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto step = golden_fuzz::utf8_step(text, at);
    if (!white_space(*step.scalar)) {
      if (!seen) begin = at;
      seen = true;
      end = at + step.length;
    }
    at += step.length;
  }
  return seen ? text.substr(begin, end - begin) : text.substr(text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = golden::is_valid_utf8(input);
  FUZZ_CHECK(valid == golden_fuzz::valid_utf8(input), input, valid ? "valid" : "invalid");

  const std::string decoded = golden::decode_utf8_lossy(input);
  FUZZ_CHECK(decoded == golden_fuzz::lossy_utf8(input), input, decoded);
  FUZZ_CHECK(golden::is_valid_utf8(decoded), input, decoded);
  if (valid) FUZZ_CHECK(decoded == input, input, decoded);
  // Decoding is a projection: decoded text decodes to itself.
  FUZZ_CHECK(golden::decode_utf8_lossy(decoded) == decoded, input, decoded);

  const std::string_view trimmed = golden::trim_unicode_whitespace(decoded);
  FUZZ_CHECK(trimmed == reference_trim(decoded), decoded, trimmed);
  // The trim keeps a view into its argument.
  FUZZ_CHECK(trimmed.empty() || (trimmed.data() >= decoded.data() &&
                                 trimmed.data() + trimmed.size() <= decoded.data() + decoded.size()),
             decoded, trimmed);
  // Arbitrary bytes may be handed to the trim too; it must stay inside them.
  const std::string_view raw_trimmed = golden::trim_unicode_whitespace(input);
  FUZZ_CHECK(raw_trimmed.size() <= input.size(), input, raw_trimmed);
  return 0;
}
