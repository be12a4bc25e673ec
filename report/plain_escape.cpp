/*
 * Decodes captured bytes first and scans only the decoded text, so the helpers below meet
 * well-formed UTF-8. The CDATA writer walks that text once, gathering a section until a line end
 * closes it. The two helpers at the end work as a pair: the length the first reports tells the
 * second whether it holds a one-byte control or a three-byte character.
 */
#include "report/plain_escape.h"

#include "text/json_escape.h"
#include "text/number.h"
#include "text/utf8.h"

namespace golden {

std::string plain_json_string(std::string_view bytes) { return json_escape(decode_utf8_lossy(bytes)); }

std::string plain_junit_cdata(std::string_view output) {
  const std::string text = decode_utf8_lossy(output);
  std::string out;
  std::string section;  // the content of the section being gathered
  bool first = true;
  const auto end_section = [&](bool last) {
    // "a\n\nb" closes an empty section between the two line ends, which is dropped; empty output
    // still yields one empty section.
    if (!section.empty() || first || last) out += "<![CDATA[" + section + "]]>";
    section.clear();
    first = false;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = std::string_view(text).substr(at);
    if (rest.starts_with("]]>")) {
      section += "]]]]><![CDATA[>";
      at += 3;
    } else if (rest.starts_with("<?")) {
      section += "<]]><![CDATA[?";
      at += 2;
    } else if (rest.front() == '\n' || rest.front() == '\r') {
      end_section(false);
      out += rest.front() == '\n' ? "&#xA;" : "&#xD;";
      ++at;
    } else if (const std::size_t length = xml_unrepresentable_length(text, at); length != 0) {
      section += xml_visible_form(text, at, length);
      at += length;
    } else {
      section += rest.front();
      ++at;
    }
  }
  end_section(true);
  return out;
}

std::size_t xml_unrepresentable_length(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return 1;
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF; the bound is tested before the later bytes are
  // read.
  if (byte == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[at + 2]) == 0xBE || static_cast<unsigned char>(text[at + 2]) == 0xBF)) {
    return 3;
  }
  return 0;
}

std::string xml_visible_form(std::string_view text, std::size_t at, std::size_t length) {
  // Only the last byte differs: 0xBF gives 0xFFFE + 1 = 0xFFFF.
  const unsigned code =
      length == 1 ? static_cast<unsigned char>(text[at]) : 0xFFFEu + (static_cast<unsigned char>(text[at + 2]) - 0xBEu);
  return "#x" + digits_in_base(code, 16, true);
}

}  // namespace golden
