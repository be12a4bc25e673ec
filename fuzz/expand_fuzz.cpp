// Parameter expansion of capability strings: any capability and parameters give
// an expansion or a message, never a crash, and stripping the delay marks only
// ever removes bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "report/capability.h"

// Input: one byte with the parameter count (0 to 9, taken modulo 10), that many
// 32-bit little-endian parameters, then the capability string.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size == 0) return 0;
  const std::size_t count = data[0] % 10;
  std::size_t at = 1;
  std::vector<std::int32_t> params;
  for (std::size_t i = 0; i < count && at + 4 <= size; ++i, at += 4) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = (value << 8) | data[at + static_cast<std::size_t>(k)];
    std::int32_t param = 0;
    std::memcpy(&param, &value, sizeof param);
    params.push_back(param);
  }
  const std::string_view capability = input.substr(std::min(at, size));

  const auto expanded = golden::expand_capability(capability, params);
  if (!expanded) {
    FUZZ_CHECK(!expanded.error().empty(), input, "empty message");
    return 0;
  }
  // Padding is bounded: no field is wider than 65,535 characters.
  FUZZ_CHECK(expanded->size() <= (capability.size() + 1) * 65536, input, "expansion too long");
  const std::string stripped = golden::strip_delays(*expanded);
  FUZZ_CHECK(stripped.size() <= expanded->size(), input, stripped);
  // An expansion is a function of its inputs.
  const auto again = golden::expand_capability(capability, params);
  FUZZ_CHECK(again && *again == *expanded, input, *expanded);
  return 0;
}
