// Fast path, kept for bench/reports.cpp (JSON and JUnit reports of 1,000 cases x 100 KiB): eight-byte scanning, block
// writes.
#include "report/fast_escape.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "report/plain_escape.h"
#include "report/utf8_scan.h"
#include "text/json_escape.h"

namespace golden {

namespace {

// The input goes in blocks; each block reserves what its bytes can grow to and
// is written through a plain pointer, with no capacity checks per piece.
constexpr std::size_t kBlock = 16 * 1024;

void put(char*& p, std::string_view piece) {
  std::memcpy(p, piece.data(), piece.size());
  p += piece.size();
}

// Bytes that stand for themselves in JSON text: printable ASCII but the quote and
// the backslash.
constexpr auto kPlainJson = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x7F; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();

// Bytes that go into a CDATA section as they are: printable ASCII and the tab,
// but "]" and "<", which may start "]]>" or "<?".
constexpr auto kPlainCdata = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte <= 0x7F; ++byte) plain[byte] = byte != ']' && byte != '<';
  plain['\t'] = true;
  return plain;
}();

// Writes the output as CDATA sections, one block at a time. Sections are split at
// each line end; a section's opening is written with its first byte, so that an
// empty one costs nothing.
class CdataWriter {
 public:
  explicit CdataWriter(std::string_view output) : output_(output) {}

  void append_to(std::string& out) {
    // A line end is at most 17 bytes with the next section's opening; a pattern
    // that starts in the block may end 3 bytes after it.
    constexpr std::size_t kGrowth = 18;
    do {
      const std::size_t stop = std::min(output_.size(), at_ + kBlock);
      const std::size_t used = out.size();
      out.resize_and_overwrite(used + kGrowth * (stop - at_ + 4) + 16, [&](char* data, std::size_t) {
        p_ = data + used;
        write_block(stop);
        return static_cast<std::size_t>(p_ - data);
      });
    } while (at_ < output_.size());
  }

 private:
  void write_block(std::size_t stop) {
    while (at_ < stop) {
      if (kPlainCdata[static_cast<unsigned char>(output_[at_])]) {
        open_section();
        copy_plain_run(stop);
      } else {
        write_special();
      }
    }
    if (at_ == output_.size()) close_section(true);
  }

  // Plain bytes up to `stop`, eight at a time while a whole word is plain. Kept in
  // locals: stores through a char pointer would otherwise reload the members.
  void copy_plain_run(std::size_t stop) {
    std::size_t at = at_;
    char* p = p_;
    while (at + 8 <= stop) {
      const std::uint64_t word = swar::load(output_.data() + at);
      if (swar::any_below(word, 0x20) || swar::any_equal(word, ']') || swar::any_equal(word, '<') ||
          (word & swar::kHighBits) != 0) {
        break;
      }
      std::memcpy(p, &word, sizeof word);
      p += sizeof word;
      at += sizeof word;
    }
    while (at < stop && kPlainCdata[static_cast<unsigned char>(output_[at])]) *p++ = output_[at++];
    at_ = at;
    p_ = p;
  }

  // One byte that is not plain, and what it starts; the checks go in this order.
  void write_special() {
    const auto byte = static_cast<unsigned char>(output_[at_]);
    const std::string_view rest = output_.substr(at_);
    if (rest.starts_with("]]>")) {
      open_section();
      put(p_, "]]]]><![CDATA[>");
      at_ += 3;
    } else if (rest.starts_with("<?")) {
      open_section();
      put(p_, "<]]><![CDATA[?");
      at_ += 2;
    } else if (byte == '\n' || byte == '\r') {
      // A raw CR would be read back as LF; kept outside the section like LF.
      close_section(false);
      put(p_, byte == '\n' ? "&#xA;" : "&#xD;");
      ++at_;
    } else if (byte < 0x20) {
      open_section();
      put(p_, xml_visible_form(rest, 0, 1));
      ++at_;
    } else if (byte >= 0x80) {
      write_non_ascii(rest);
    } else {  // a "]" or "<" that starts nothing
      open_section();
      *p_++ = output_[at_++];
    }
  }

  // A character of 0x80 or more, or the ill-formed subpart U+FFFD replaces.
  void write_non_ascii(std::string_view rest) {
    const utf8::Sequence sequence = utf8::non_ascii_at(output_, at_);
    open_section();
    if (!sequence.valid) {
      put(p_, utf8::kReplacement);
    } else if (sequence.code_point == 0xFFFE || sequence.code_point == 0xFFFF) {
      put(p_, xml_visible_form(rest, 0, 3));
    } else {
      put(p_, rest.substr(0, sequence.length));
    }
    at_ += sequence.length;
  }

  void open_section() {
    if (!open_) put(p_, "<![CDATA[");
    open_ = true;
  }

  // Empty sections inside are left out; the first and the last never are.
  void close_section(bool last) {
    if (open_) {
      put(p_, "]]>");
    } else if (first_ || last) {
      put(p_, "<![CDATA[]]>");
    }
    open_ = false;
    first_ = false;
  }

  std::string_view output_;
  std::size_t at_ = 0;
  char* p_ = nullptr;
  bool first_ = true;  // no section closed yet
  bool open_ = false;  // the current section's "<![CDATA[" is written
};

}  // namespace

// Each block reserves six bytes for one (the longest escape), and 4 more for a
// character that starts in the block and ends after it.
void append_json_string(std::string& out, std::string_view bytes) {
  constexpr std::size_t kGrowth = 6;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t stop = std::min(bytes.size(), at + kBlock);
    const std::size_t used = out.size();
    out.resize_and_overwrite(used + kGrowth * (stop - at + 4), [&](char* data, std::size_t) {
      char* p = data + used;
      while (at < stop) {
        while (at + 8 <= stop) {
          const std::uint64_t word = swar::load(bytes.data() + at);
          if (swar::any_below(word, 0x20) || swar::any_equal(word, '"') || swar::any_equal(word, '\\') ||
              swar::any_above(word, 0x7E)) {
            break;
          }
          std::memcpy(p, &word, sizeof word);
          p += sizeof word;
          at += sizeof word;
        }
        while (at < stop && kPlainJson[static_cast<unsigned char>(bytes[at])]) *p++ = bytes[at++];
        if (at == stop) break;
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x80) {
          const utf8::Sequence sequence = utf8::non_ascii_at(bytes, at);
          put(p, sequence.valid ? bytes.substr(at, sequence.length) : utf8::kReplacement);
          at += sequence.length;
          continue;
        }
        put(p, json_escape_sequence(byte));
        ++at;
      }
      return static_cast<std::size_t>(p - data);
    });
  }
}

void append_junit_cdata(std::string& out, std::string_view output) { CdataWriter(output).append_to(out); }

}  // namespace golden
