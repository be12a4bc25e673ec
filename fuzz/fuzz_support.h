// Independent checkers that the fuzz targets hold the parsers' output against.
// They are written from the formats' own rules (UTF-8, JSON, XML 1.0), not from
// the code under test, so that a shared mistake is unlikely.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace golden_fuzz {

// A broken property is a finding: the message goes to standard error and the
// process ends the way a fuzzer recognises as a crash.
[[noreturn]] inline void finding(std::string_view what, std::string_view input, std::string_view output = {}) {
  std::fprintf(stderr, "fuzz finding: %.*s\n  input (%zu bytes):", static_cast<int>(what.size()), what.data(),
               input.size());
  for (std::size_t i = 0; i < input.size() && i < 256; ++i) {
    std::fprintf(stderr, " %02x", static_cast<unsigned>(static_cast<unsigned char>(input[i])));
  }
  std::fprintf(stderr, "\n  output: %.*s\n", static_cast<int>(output.size() < 512 ? output.size() : 512),
               output.data());
  std::abort();
}

#define FUZZ_CHECK(condition, input, output)                                 \
  do {                                                                       \
    if (!(condition)) ::golden_fuzz::finding(#condition, (input), (output)); \
  } while (0)

// One UTF-8 decoding step after the table of well-formed byte sequences in the
// Unicode Standard (chapter 3): the scalar value, or nothing, and the length of
// the character or of the maximal subpart that is not one.
struct Utf8Step {
  std::optional<char32_t> scalar;
  std::size_t length;
};

inline Utf8Step utf8_step(std::string_view text, std::size_t at) {
  const auto b = [&](std::size_t i) -> int {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : -1;
  };
  const int b0 = b(0);
  struct Row {
    int first_low, first_high, second_low, second_high, length;
  };
  static constexpr Row kRows[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  for (const Row& row : kRows) {
    if (b0 < row.first_low || b0 > row.first_high) continue;
    if (row.length == 1) return {static_cast<char32_t>(b0), 1};
    char32_t value = static_cast<char32_t>(b0) & (row.length == 2 ? 0x1F : row.length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < row.length; ++k) {
      const int next = b(static_cast<std::size_t>(k));
      const int low = k == 1 ? row.second_low : 0x80;
      const int high = k == 1 ? row.second_high : 0xBF;
      if (next < low || next > high) return {std::nullopt, static_cast<std::size_t>(k)};
      value = (value << 6) | static_cast<char32_t>(next & 0x3F);
    }
    return {value, static_cast<std::size_t>(row.length)};
  }
  return {std::nullopt, 1};
}

inline bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    if (!step.scalar) return false;
    at += step.length;
  }
  return true;
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Each maximal subpart that is not well formed becomes one U+FFFD.
inline std::string lossy_utf8(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    if (step.scalar) {
      out.append(text.substr(at, step.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    at += step.length;
  }
  return out;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text a JSON string literal (with its quotes) stands for, or nothing when
// the literal is not valid JSON (RFC 8259, section 7).
inline std::optional<std::string> json_string_value(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  if (!valid_utf8(literal)) return std::nullopt;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c < 0x20 || c == '"') return std::nullopt;
    if (c != '\\') {
      value += static_cast<char>(c);
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case '"': value += '"'; break;
      case '\\': value += '\\'; break;
      case '/': value += '/'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      case 'u': {
        if (i + 4 >= body.size()) return std::nullopt;
        char32_t unit = 0;
        for (int k = 1; k <= 4; ++k) {
          const int digit = hex_value(body[i + static_cast<std::size_t>(k)]);
          if (digit < 0) return std::nullopt;
          unit = unit * 16 + static_cast<char32_t>(digit);
        }
        i += 4;
        // The escaper only writes control characters this way; surrogate pairs
        // would be valid JSON too, but a lone surrogate would not be text.
        if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
        append_utf8(value, unit);
        break;
      }
      default: return std::nullopt;
    }
  }
  return value;
}

// XML 1.0 Char production.
inline bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

inline bool only_xml_chars(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    if (!step.scalar || !xml_char(*step.scalar)) return false;
    at += step.length;
  }
  return true;
}

// A reference at text[at] ("&amp;", "&#xA;", "&#10;"): the character it stands
// for and its length, or nothing when it is not a well-formed reference to a
// legal character.
inline std::optional<std::pair<std::string, std::size_t>> xml_reference(std::string_view text, std::size_t at) {
  const std::size_t end = text.find(';', at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(at + 1, end - at - 1);
  const std::size_t length = end - at + 1;
  if (name == "amp") return std::pair{std::string("&"), length};
  if (name == "lt") return std::pair{std::string("<"), length};
  if (name == "gt") return std::pair{std::string(">"), length};
  if (name == "quot") return std::pair{std::string("\""), length};
  if (name == "apos") return std::pair{std::string("'"), length};
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  char32_t code = 0;
  for (const char c : digits) {
    const int digit = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  if (!xml_char(code)) return std::nullopt;
  std::string value;
  append_utf8(value, code);
  return std::pair{value, length};
}

// The character data of element content made only of text, references and CDATA
// sections, or nothing when it is not well formed.
inline std::optional<std::string> xml_content_value(std::string_view content) {
  if (!only_xml_chars(content)) return std::nullopt;
  std::string value;
  for (std::size_t i = 0; i < content.size();) {
    const std::string_view rest = content.substr(i);
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) return std::nullopt;
      value += rest.substr(9, close - 9);
      i += close + 3;
    } else if (rest.front() == '<') {
      return std::nullopt;
    } else if (rest.front() == '&') {
      const auto reference = xml_reference(content, i);
      if (!reference) return std::nullopt;
      value += reference->first;
      i += reference->second;
    } else if (rest.starts_with("]]>")) {
      return std::nullopt;
    } else if (rest.front() == '\r') {
      // A parser turns a raw CR (and CR LF) into LF: the value would change.
      return std::nullopt;
    } else {
      value += rest.front();
      ++i;
    }
  }
  return value;
}

// The value of an attribute written between double quotes, after attribute-value
// normalisation, or nothing when it is not well formed.
inline std::optional<std::string> xml_attribute_value(std::string_view written) {
  if (!only_xml_chars(written)) return std::nullopt;
  std::string value;
  for (std::size_t i = 0; i < written.size();) {
    const char c = written[i];
    if (c == '<' || c == '"') return std::nullopt;
    if (c == '&') {
      const auto reference = xml_reference(written, i);
      if (!reference) return std::nullopt;
      value += reference->first;
      i += reference->second;
      continue;
    }
    // Raw white space other than the space is normalised to a space by a parser.
    value += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    ++i;
  }
  return value;
}

// --- one JSON object per line -------------------------------------------------

struct JsonMember {
  std::string key;
  std::string value;  // the text of a string, else the literal as written
  bool is_string = false;
};

// The members of a JSON object that is the whole of `text`, or nothing when it
// is not valid JSON (nested values are checked and skipped).
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<std::vector<JsonMember>> object_line() {
    std::vector<JsonMember> members;
    skip_space();
    if (!consume('{')) return std::nullopt;
    skip_space();
    if (!consume('}')) {
      for (;;) {
        skip_space();
        JsonMember member;
        auto key = string();
        if (!key) return std::nullopt;
        member.key = std::move(*key);
        skip_space();
        if (!consume(':')) return std::nullopt;
        skip_space();
        if (peek() == '"') {
          auto value = string();
          if (!value) return std::nullopt;
          member.value = std::move(*value);
          member.is_string = true;
        } else {
          const std::size_t start = at_;
          if (!value()) return std::nullopt;
          member.value = std::string(text_.substr(start, at_ - start));
        }
        members.push_back(std::move(member));
        skip_space();
        if (consume('}')) break;
        if (!consume(',')) return std::nullopt;
      }
    }
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return members;
  }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool consume(char c) {
    if (peek() != c || at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  std::optional<std::string> string() {
    if (peek() != '"') return std::nullopt;
    std::size_t end = at_ + 1;
    while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    if (end >= text_.size()) return std::nullopt;
    auto value = json_string_value(text_.substr(at_, end - at_ + 1));
    at_ = end + 1;
    return value;
  }
  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }
  bool number() {
    consume('-');
    if (peek() == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (consume('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return false;
    }
    return true;
  }
  bool word(std::string_view literal) {
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }
  bool value(int depth = 0) {
    if (depth > 64) return false;
    skip_space();
    switch (peek()) {
      case '"': return string().has_value();
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      case '[':
      case '{': {
        const char close = peek() == '[' ? ']' : '}';
        const bool object = close == '}';
        ++at_;
        skip_space();
        if (consume(close)) return true;
        for (;;) {
          skip_space();
          if (object) {
            if (!string()) return false;
            skip_space();
            if (!consume(':')) return false;
          }
          if (!value(depth + 1)) return false;
          skip_space();
          if (consume(close)) return true;
          if (!consume(',')) return false;
        }
      }
      default: return number();
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// --- a whole XML document -----------------------------------------------------

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // values as a parser reads them
  std::string text;                                             // the character data of its content
  std::vector<XmlElement> children;

  const std::string* attribute(std::string_view key) const {
    for (const auto& [name, value] : attributes) {
      if (name == key) return &value;
    }
    return nullptr;
  }
  const XmlElement* child(std::string_view key) const {
    for (const auto& element : children) {
      if (element.name == key) return &element;
    }
    return nullptr;
  }
};

// A well-formed XML 1.0 document of one element (with an optional declaration,
// no DTD, comments or processing instructions), or nothing.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  std::optional<XmlElement> document() {
    if (!only_xml_chars(text_)) return std::nullopt;
    if (rest().starts_with("<?xml")) {
      const std::size_t end = text_.find("?>", at_);
      if (end == std::string_view::npos) return std::nullopt;
      at_ = end + 2;
    }
    skip_space();
    auto root = element(0);
    if (!root) return std::nullopt;
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return root;
  }

 private:
  std::string_view rest() const { return text_.substr(at_); }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  static bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
  static bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
  std::optional<std::string> name() {
    if (at_ >= text_.size() || !name_start(text_[at_])) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < text_.size() && name_char(text_[at_])) ++at_;
    return std::string(text_.substr(start, at_ - start));
  }
  std::optional<XmlElement> element(int depth) {
    if (depth > 32 || rest().empty() || text_[at_] != '<') return std::nullopt;
    ++at_;
    XmlElement node;
    auto tag = name();
    if (!tag) return std::nullopt;
    node.name = std::move(*tag);
    for (;;) {
      const std::size_t before = at_;
      skip_space();
      if (rest().starts_with("/>")) {
        at_ += 2;
        return node;
      }
      if (rest().starts_with(">")) {
        ++at_;
        break;
      }
      if (at_ == before) return std::nullopt;  // attributes are separated by white space
      auto key = name();
      if (!key) return std::nullopt;
      skip_space();
      if (rest().empty() || text_[at_] != '=') return std::nullopt;
      ++at_;
      skip_space();
      // The writer quotes every value with double quotes.
      if (rest().empty() || text_[at_] != '"') return std::nullopt;
      const std::size_t close = text_.find('"', at_ + 1);
      if (close == std::string_view::npos) return std::nullopt;
      auto value = xml_attribute_value(text_.substr(at_ + 1, close - at_ - 1));
      if (!value) return std::nullopt;
      for (const auto& [existing, unused] : node.attributes) {
        if (existing == *key) return std::nullopt;
      }
      node.attributes.emplace_back(std::move(*key), std::move(*value));
      at_ = close + 1;
    }
    // Content: character data, references, CDATA sections and elements.
    std::size_t data = at_;
    for (;;) {
      const std::size_t next = text_.find('<', at_);
      if (next == std::string_view::npos) return std::nullopt;
      if (text_.substr(next).starts_with("<![CDATA[")) {
        const std::size_t close = text_.find("]]>", next + 9);
        if (close == std::string_view::npos) return std::nullopt;
        at_ = close + 3;
        continue;
      }
      auto chunk = xml_content_value(text_.substr(data, next - data));
      if (!chunk) return std::nullopt;
      node.text += *chunk;
      at_ = next;
      if (rest().starts_with("</")) {
        at_ += 2;
        auto end_tag = name();
        if (!end_tag || *end_tag != node.name) return std::nullopt;
        skip_space();
        if (rest().empty() || text_[at_] != '>') return std::nullopt;
        ++at_;
        return node;
      }
      auto child = element(depth + 1);
      if (!child) return std::nullopt;
      node.children.push_back(std::move(*child));
      data = at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace golden_fuzz
