// The escaping rules of the JSON and JUnit reports, written as they read: decode
// the captured bytes first (each ill-formed sequence becomes U+FFFD), then escape
// the decoded text piece by piece. The writers use report/fast_escape.h, which must
// give exactly these bytes; tests and fuzz targets hold the two together.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace golden {

// The inside of a JSON string: the text decoded lossily, then the quote, the
// backslash and the controls (0x7F included) escaped.
std::string plain_json_string(std::string_view bytes);

// Output as CDATA sections: the text decoded lossily, then
// - "]]>" and "<?" are split across two sections, so neither can end one or
//   start a processing instruction;
// - each LF and CR ends a section and stands between sections as a character
//   reference (a raw CR would be read back as LF);
// - other characters XML cannot hold are shown as visible text ("#x1B");
// - a section left empty between two line ends is dropped; the first and the
//   last are always written.
std::string plain_junit_cdata(std::string_view output);

// XML 1.0 has no way to hold C0 controls other than tab, LF and CR, nor U+FFFE
// and U+FFFF, not even as character references; they are shown as visible text.
// The length of such a character starting at `at` in decoded text, or 0.
std::size_t xml_unrepresentable_length(std::string_view text, std::size_t at);

// The visible form of the unrepresentable character of `length` bytes at `at`:
// "#x1B", "#xFFFE".
std::string xml_visible_form(std::string_view text, std::size_t at, std::size_t length);

}  // namespace golden
