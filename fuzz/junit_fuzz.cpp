// The JUnit CDATA and attribute writers: whatever a case printed or a failure
// message holds, the element and the attribute are well-formed XML 1.0, and
// they read back as the text wherever XML can hold it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "report/junit.h"
#include "runner/text.h"

namespace {

// Text XML can hold as it is: every character legal, so nothing needs a
// visible stand-in.
bool representable(std::string_view text) { return golden_fuzz::only_xml_chars(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = golden::decode_utf8_lossy(input);

  const std::string cdata = golden::junit_cdata(input);
  const std::optional<std::string> content = golden_fuzz::xml_content_value(cdata);
  FUZZ_CHECK(content.has_value(), input, cdata);
  FUZZ_CHECK(cdata.find('\n') == std::string::npos, input, cdata);  // the document is one line
  if (representable(text)) FUZZ_CHECK(*content == text, input, cdata);

  const std::string attribute = golden::junit_attribute(input);
  const std::optional<std::string> value = golden_fuzz::xml_attribute_value(attribute);
  FUZZ_CHECK(value.has_value(), input, attribute);
  FUZZ_CHECK(attribute.find('\n') == std::string::npos, input, attribute);
  if (representable(text)) FUZZ_CHECK(*value == text, input, attribute);
  return 0;
}
