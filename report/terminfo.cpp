// Finding and reading compiled terminfo entries, and the parameterized-string
// language their capabilities are written in.
#include "report/terminfo.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <system_error>

#include "platform/env.h"
#include "text/number.h"
#include "text/path.h"
#include "text/utf8.h"


namespace golden {
namespace {

using ParseResult = std::expected<void, std::string>;

// Sizes of the standard capability tables; a file with more entries in a
// section was written for a terminfo this reader does not know.
constexpr std::size_t kStandardBooleans = 44;
constexpr std::size_t kStandardNumbers = 39;
constexpr std::size_t kStandardStrings = 414;

constexpr std::uint16_t kMagicShortNumbers = 0432;
constexpr std::uint16_t kMagicIntNumbers = 01036;

struct NamedPosition {
  std::size_t index;
  std::string_view name;
};

// Only the capabilities the reports use are named; the others are skipped.
constexpr std::array<NamedPosition, 1> kNumberNames{{{13, "colors"}}};
constexpr std::array<NamedPosition, 5> kStringNames{{
    {39, "sgr0"},
    {131, "sgr"},
    {297, "op"},
    {359, "setaf"},
    {360, "setab"},
}};

template <std::size_t N>
const std::string_view* name_at(const std::array<NamedPosition, N>& names, std::size_t index) {
  for (const NamedPosition& named : names) {
    if (named.index == index) return &named.name;
  }
  return nullptr;
}

std::string unexpected_end() { return "failed to fill whole buffer"; }

class MemorySource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  ParseResult read_exact(std::span<char> out) {
    if (out.size() > bytes_.size()) return std::unexpected(unexpected_end());
    std::memcpy(out.data(), bytes_.data(), out.size());
    bytes_.remove_prefix(out.size());
    return {};
  }

 private:
  std::string_view bytes_;
};

// Reads the file in blocks of 8,192 bytes, never more than the parse needs.
class BufferedFileSource {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit BufferedFileSource(std::ifstream& file) : file_(file) {}
  ParseResult read_exact(std::span<char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      if (start_ == end_) {
        auto filled = refill();
        if (!filled) return filled;
        if (start_ == end_) return std::unexpected(unexpected_end());
      }
      std::size_t take = std::min(out.size() - done, end_ - start_);
      std::memcpy(out.data() + done, buffer_.data() + start_, take);
      start_ += take;
      done += take;
    }
    return {};
  }

 private:
  ParseResult refill() {
    start_ = end_ = 0;
    if (file_.eof()) return {};
    errno = 0;
    file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    end_ = static_cast<std::size_t>(file_.gcount());
    if (file_.bad()) {
      return std::unexpected(std::string("read: ") + (errno != 0 ? std::strerror(errno) : "stream error"));
    }
    return {};
  }

  std::ifstream& file_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

template <class Source>
std::expected<std::uint16_t, std::string> read_u16(Source& source) {
  std::array<char, 2> raw{};
  if (auto read = source.read_exact(raw); !read) return std::unexpected(read.error());
  return static_cast<std::uint16_t>(static_cast<unsigned char>(raw[0]) |
                                    (static_cast<unsigned char>(raw[1]) << 8));
}

template <class Source>
std::expected<std::int32_t, std::string> read_i32(Source& source) {
  std::array<char, 4> raw{};
  if (auto read = source.read_exact(raw); !read) return std::unexpected(read.error());
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(raw[i]);
  return static_cast<std::int32_t>(value);
}

// The header's sizes, with absent (-1) read as 0.
struct Header {
  bool int_numbers = false;
  std::size_t names_size = 0;
  std::size_t boolean_count = 0;
  std::size_t number_count = 0;
  std::size_t string_count = 0;
  std::size_t table_size = 0;
};

template <class Source>
std::expected<Header, std::string> read_header(Source& source) {
  auto magic = read_u16(source);
  if (!magic) return std::unexpected(magic.error());
  if (*magic != kMagicShortNumbers && *magic != kMagicIntNumbers) {
    return std::unexpected("invalid magic number, found " + digits_in_base(*magic, 8));
  }

  // names size, booleans, numbers, string offsets, string table size
  std::array<std::int16_t, 5> raw_lengths{};
  for (std::int16_t& length : raw_lengths) {
    auto word = read_u16(source);
    if (!word) return std::unexpected(word.error());
    length = static_cast<std::int16_t>(*word);
  }
  std::array<std::size_t, 5> lengths{};
  for (std::size_t i = 0; i < raw_lengths.size(); ++i) {
    if (raw_lengths[i] < -1) return std::unexpected("incompatible file: length fields must be  >= -1");
    lengths[i] = raw_lengths[i] == -1 ? 0 : static_cast<std::size_t>(raw_lengths[i]);
  }
  const Header header{*magic == kMagicIntNumbers, lengths[0], lengths[1], lengths[2], lengths[3], lengths[4]};
  if (header.names_size == 0) return std::unexpected("incompatible file: names field must be at least 1 byte wide");
  if (header.boolean_count > kStandardBooleans) {
    return std::unexpected("incompatible file: more booleans than expected");
  }
  if (header.number_count > kStandardNumbers) return std::unexpected("incompatible file: more numbers than expected");
  if (header.string_count > kStandardStrings) {
    return std::unexpected("incompatible file: more string offsets than expected");
  }
  return header;
}

// The names section: the entry's names separated by '|', NUL-terminated.
template <class Source>
ParseResult read_names(Source& source, const Header& header, TerminalEntry& entry) {
  std::string names(header.names_size, '\0');
  if (auto read = source.read_exact(names); !read) return std::unexpected(read.error());
  if (names.back() != '\0') {
    return std::unexpected("incompatible file: missing null terminator for names section");
  }
  names.pop_back();
  if (!is_valid_utf8(names)) return std::unexpected("input not utf-8");
  for (std::size_t start = 0;;) {
    std::size_t bar = names.find('|', start);
    entry.names.push_back(names.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return {};
}

// No boolean is ever looked up, but the section still has to be stepped over.
template <class Source>
ParseResult skip_booleans(Source& source, const Header& header) {
  std::string booleans(header.boolean_count, '\0');
  if (auto read = source.read_exact(booleans); !read) return std::unexpected(read.error());
  // The numbers start on an even offset.
  if ((header.names_size + header.boolean_count) % 2 == 1) {
    std::array<char, 1> padding{};
    if (auto read = source.read_exact(padding); !read) return std::unexpected(read.error());
  }
  return {};
}

template <class Source>
ParseResult read_numbers(Source& source, const Header& header, TerminalEntry& entry) {
  for (std::size_t i = 0; i < header.number_count; ++i) {
    std::int32_t value = 0;
    if (header.int_numbers) {
      auto number = read_i32(source);
      if (!number) return std::unexpected(number.error());
      value = *number;
    } else {
      auto number = read_u16(source);
      if (!number) return std::unexpected(number.error());
      value = static_cast<std::int16_t>(*number);
    }
    // Negative values mark absent (-1) and cancelled (-2) numbers in both widths.
    if (value < 0) continue;
    if (const std::string_view* name = name_at(kNumberNames, i)) entry.numbers.emplace(*name, value);
  }
  return {};
}

// The string offsets, then the table they point into.
template <class Source>
ParseResult read_strings(Source& source, const Header& header, TerminalEntry& entry) {
  std::vector<std::uint16_t> offsets(header.string_count);
  for (std::uint16_t& offset : offsets) {
    auto word = read_u16(source);
    if (!word) return std::unexpected(word.error());
    offset = *word;
  }
  std::string table(header.table_size, '\0');
  if (auto read = source.read_exact(table); !read) return std::unexpected(read.error());

  constexpr std::uint16_t kAbsent = 0xFFFF;
  constexpr std::uint16_t kEmpty = 0xFFFE;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    std::uint16_t offset = offsets[i];
    if (offset == kAbsent) continue;
    std::string value;
    if (offset != kEmpty) {
      std::size_t nul = offset < table.size() ? table.find('\0', offset) : std::string::npos;
      if (nul == std::string::npos) return std::unexpected("invalid file: missing NUL in string_table");
      value = table.substr(offset, nul - offset);
    }
    if (const std::string_view* name = name_at(kStringNames, i)) entry.strings.emplace(*name, std::move(value));
  }
  return {};
}

// The sections in the order the file lays them down.
template <class Source>
std::expected<TerminalEntry, std::string> parse_from(Source& source) {
  const std::expected<Header, std::string> header = read_header(source);
  if (!header) return std::unexpected(header.error());
  TerminalEntry entry;
  if (ParseResult read = read_names(source, *header, entry); !read) return std::unexpected(read.error());
  if (ParseResult read = skip_booleans(source, *header); !read) return std::unexpected(read.error());
  if (ParseResult read = read_numbers(source, *header, entry); !read) return std::unexpected(read.error());
  if (ParseResult read = read_strings(source, *header, entry); !read) return std::unexpected(read.error());
  // What follows (extended capabilities) is never looked at.
  return entry;
}

// A name that is one path component and cannot climb out of its folder; the
// platform's own library refuses the same names.
bool safe_entry_name(std::string_view term) {
  if (term.empty() || term == "." || term == "..") return false;
  return term.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The first character of TERM as UTF-8 bytes, and its code point in lowercase
// hexadecimal; TERM is valid UTF-8 here.
std::pair<std::string, std::string> first_character_folders(std::string_view term) {
  const Utf8Step first = decode_utf8_step(term, 0);
  return {std::string(term.substr(0, first.length)), digits_in_base(first.code_point, 16)};
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

std::expected<TerminalEntry, std::string> parse_terminfo(std::string_view bytes) {
  MemorySource source(bytes);
  return parse_from(source);
}

std::expected<TerminalEntry, std::string> read_terminfo_file(const std::filesystem::path& file) {
  errno = 0;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::unexpected(std::string("open: ") + (errno != 0 ? std::strerror(errno) : "cannot open file"));
  stream.rdbuf()->pubsetbuf(nullptr, 0);
  BufferedFileSource source(stream);
  return parse_from(source);
}

std::vector<std::filesystem::path> terminfo_search_folders(const TerminfoEnvironment& env) {
  std::vector<std::filesystem::path> folders;
  if (env.terminfo) folders.push_back(path_from_utf8(*env.terminfo));
  if (env.terminfo_dirs) {
    std::string_view dirs = *env.terminfo_dirs;
    for (;;) {
      std::size_t colon = dirs.find(':');
      std::string_view part = dirs.substr(0, colon);
      folders.push_back(part.empty() ? path_from_utf8("/usr/share/terminfo") : path_from_utf8(part));
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  } else {
    if (env.home) folders.push_back(*env.home / ".terminfo");
    for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
      folders.emplace_back(folder);
    }
  }
  return folders;
}

std::optional<std::filesystem::path> find_terminfo_file(const TerminfoEnvironment& env) {
  if (!env.term || !safe_entry_name(*env.term)) return std::nullopt;
  const std::filesystem::path name = path_from_utf8(*env.term);
  const auto [first, hex] = first_character_folders(*env.term);
  for (const std::filesystem::path& folder : terminfo_search_folders(env)) {
    if (!path_exists(folder)) continue;
    for (const std::filesystem::path& candidate : {folder / path_from_utf8(first) / name, folder / hex / name}) {
      if (path_exists(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

TerminalEntry mintty_entry() {
  TerminalEntry entry;
  entry.names = {"cygwin"};
  entry.strings = {
      {"sgr0", "\x1b[0m"},
      {"bold", "\x1b[1m"},
      {"setaf", "\x1b[3%p1%dm"},
      {"setab", "\x1b[4%p1%dm"},
  };
  entry.numbers = {{"colors", 8}};
  return entry;
}

std::expected<TerminalEntry, std::string> find_terminal_entry(const TerminfoEnvironment& env) {
  if (!env.term) return std::unexpected("TERM is not set");
  std::expected<TerminalEntry, std::string> result = std::unexpected("terminfo file not found");
  if (auto file = find_terminfo_file(env)) result = read_terminfo_file(*file);
  if (!result && env.msyscon == "mintty.exe") return mintty_entry();
  return result;
}

std::expected<TerminalEntry, std::string> find_terminal_entry() {
  TerminfoEnvironment env;
  env.term = get_env("TERM").text();
  env.terminfo = get_env("TERMINFO").text();
  env.terminfo_dirs = get_env("TERMINFO_DIRS").text();
  env.home = home_dir();
  env.msyscon = get_env("MSYSCON").text();
  return find_terminal_entry(env);
}


namespace {

// A printf-style format of a %d %o %x %X %s output:
// %[[:]flags][width[.precision]]conversion, read one character at a time.
struct PrintfFormat {
  // The piece of the format the next character belongs to.
  enum class Piece { Flags, Width, Precision };
  Piece reading = Piece::Flags;
  bool alternate = false;
  bool left = false;
  bool sign = false;
  bool space = false;
  bool zero = false;
  std::uint32_t width = 0;
  std::optional<std::uint32_t> precision;
};

// Widths and precisions beyond this would only ask for huge runs of padding.
constexpr std::uint32_t kMaxFormatField = 0xFFFF;

bool is_conversion(char c) { return c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's'; }

// printf's rules for an int argument.
std::string format_number(std::int32_t value, char conversion, const PrintfFormat& format) {
  std::string prefix;
  std::string digits;
  const auto bits = static_cast<std::uint32_t>(value);
  switch (conversion) {
    case 'd':
      digits = digits_in_base(value < 0 ? 0u - bits : bits, 10, false);
      if (value < 0) {
        prefix = "-";
      } else if (format.sign) {
        prefix = "+";
      } else if (format.space) {
        prefix = " ";
      }
      break;
    case 'o':
      digits = digits_in_base(bits, 8, false);
      break;
    default:  // 'x' or 'X'
      digits = digits_in_base(bits, 16, conversion == 'X');
      if (format.alternate && value != 0) prefix = conversion == 'X' ? "0X" : "0x";
      break;
  }
  if (format.precision) {
    if (*format.precision == 0 && value == 0) digits.clear();
    if (digits.size() < *format.precision) digits.insert(0, *format.precision - digits.size(), '0');
  }
  if (conversion == 'o' && format.alternate && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
  std::size_t length = prefix.size() + digits.size();
  if (length >= format.width) return prefix + digits;
  std::size_t fill = format.width - length;
  if (format.left) return prefix + digits + std::string(fill, ' ');
  if (format.zero && !format.precision) return prefix + std::string(fill, '0') + digits;
  return std::string(fill, ' ') + prefix + digits;
}

enum class ExpandState {
  Plain,
  Percent,
  SetVariable,
  GetVariable,
  PushParameter,
  CharConstant,
  CharClose,
  IntConstant,
  Format,
  SeekElse,
  SeekElsePercent,
  SeekEnd,
  SeekEndPercent,
};

class Expansion {
 public:
  explicit Expansion(const std::vector<std::int32_t>& params) {
    for (std::size_t i = 0; i < params.size() && i < params_.size(); ++i) params_[i] = params[i];
  }

  std::expected<std::string, std::string> run(std::string_view capability) {
    for (char c : capability) {
      if (auto step = feed(c); !step) return std::unexpected(step.error());
    }
    // An unfinished % sequence at the end writes nothing.
    return std::move(output_);
  }

 private:
  using Step = std::expected<void, std::string>;

  Step fail(std::string message) { return std::unexpected(std::move(message)); }

  std::expected<std::int32_t, std::string> pop() {
    if (stack_.empty()) return std::unexpected(std::string("stack is empty"));
    std::int32_t value = stack_.back();
    stack_.pop_back();
    return value;
  }

  Step binary(char op) {
    auto right = pop();
    if (!right) return std::unexpected(right.error());
    auto left = pop();
    if (!left) return std::unexpected(left.error());
    const std::int32_t x = *left;
    const std::int32_t y = *right;
    // Arithmetic wraps in 32 bits; dividing by zero gives 0, as the platform's
    // own library does, instead of trapping.
    const auto ux = static_cast<std::uint32_t>(x);
    const auto uy = static_cast<std::uint32_t>(y);
    std::int32_t result = 0;
    switch (op) {
      case '+': result = static_cast<std::int32_t>(ux + uy); break;
      case '-': result = static_cast<std::int32_t>(ux - uy); break;
      case '*': result = static_cast<std::int32_t>(ux * uy); break;
      case '/':
        if (y == 0) {
          result = 0;
        } else if (y == -1) {
          result = static_cast<std::int32_t>(0u - ux);
        } else {
          result = x / y;
        }
        break;
      case 'm': result = (y == 0 || y == -1) ? 0 : x % y; break;
      case '&': result = x & y; break;
      case '|': result = x | y; break;
      case '^': result = x ^ y; break;
      case '=': result = x == y ? 1 : 0; break;
      case '<': result = x < y ? 1 : 0; break;
      case '>': result = x > y ? 1 : 0; break;
      case 'A': result = (x != 0 && y != 0) ? 1 : 0; break;
      case 'O': result = (x != 0 || y != 0) ? 1 : 0; break;
      default: break;
    }
    stack_.push_back(result);
    return {};
  }

  Step finish_format(char conversion) {
    auto value = pop();
    if (!value) return std::unexpected(value.error());
    // Parameters are numbers only, so there is never a string for %s.
    if (conversion == 's') return fail("non-number on stack with %s");
    output_ += format_number(*value, conversion, format_);
    state_ = ExpandState::Plain;
    return {};
  }

  Step percent(char c) {
    state_ = ExpandState::Plain;
    switch (c) {
      case '%': output_ += '%'; return {};
      case 'c': {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        output_ += static_cast<char>(static_cast<std::uint32_t>(*value) & 0xFF);
        return {};
      }
      case 'p': state_ = ExpandState::PushParameter; return {};
      case 'P': state_ = ExpandState::SetVariable; return {};
      case 'g': state_ = ExpandState::GetVariable; return {};
      case '\'': state_ = ExpandState::CharConstant; return {};
      case '{':
        state_ = ExpandState::IntConstant;
        constant_ = 0;
        return {};
      case 'l': {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        return fail("a non-str was used with %l");
      }
      case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
      case '=': case '<': case '>': case 'A': case 'O':
        return binary(c);
      case '!': case '~': {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        stack_.push_back(c == '!' ? (*value == 0 ? 1 : 0) : ~*value);
        return {};
      }
      case 'i':
        params_[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(params_[0]) + 1);
        params_[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(params_[1]) + 1);
        return {};
      case '?': case ';': return {};
      case 't': {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        if (*value == 0) {
          state_ = ExpandState::SeekElse;
          depth_ = 0;
        }
        return {};
      }
      case 'e':
        state_ = ExpandState::SeekEnd;
        depth_ = 0;
        return {};
      case 'd': case 'o': case 'x': case 'X': case 's':
        format_ = PrintfFormat{};
        return finish_format(c);
      case ':': case '#': case ' ': case '.':
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        format_ = PrintfFormat{};
        state_ = ExpandState::Format;
        return format(c == ':' ? '\0' : c);
      default: return fail(std::string("unrecognized format option ") + c);
    }
  }

  // One character of a format specification; '\0' stands for the ':' that
  // only opens the flags.
  Step format(char c) {
    if (c == '\0') return {};
    if (is_conversion(c)) return finish_format(c);
    const bool digit = c >= '0' && c <= '9';
    switch (format_.reading) {
      case PrintfFormat::Piece::Flags:
        switch (c) {
          case '#': format_.alternate = true; return {};
          case '-': format_.left = true; return {};
          case '+': format_.sign = true; return {};
          case ' ': format_.space = true; return {};
          case '0': format_.zero = true; return {};
          case '.':
            format_.reading = PrintfFormat::Piece::Precision;
            format_.precision = 0;
            return {};
          default: break;
        }
        if (!digit) return fail("invalid format specifier");
        format_.reading = PrintfFormat::Piece::Width;
        return add_digit(format_.width, c, "format width overflow");
      case PrintfFormat::Piece::Width:
        if (c == '.') {
          format_.reading = PrintfFormat::Piece::Precision;
          format_.precision = 0;
          return {};
        }
        if (!digit) return fail("invalid format specifier");
        return add_digit(format_.width, c, "format width overflow");
      case PrintfFormat::Piece::Precision:
        if (!digit) return fail("invalid format specifier");
        return add_digit(*format_.precision, c, "format precision overflow");
    }
    return {};
  }

  Step add_digit(std::uint32_t& field, char c, const char* overflow) {
    std::uint32_t next = field * 10 + static_cast<std::uint32_t>(c - '0');
    if (next > kMaxFormatField) return fail(overflow);
    field = next;
    return {};
  }

  // One character of the capability, read in the state the ones before left.
  Step feed(char c) {
    switch (state_) {
      case ExpandState::Plain:
        if (c == '%') {
          state_ = ExpandState::Percent;
        } else {
          output_ += c;
        }
        return {};
      case ExpandState::Percent: return percent(c);
      case ExpandState::PushParameter: return push_parameter(c);
      case ExpandState::SetVariable: return set_variable(c);
      case ExpandState::GetVariable: return get_variable(c);
      case ExpandState::CharConstant:
      case ExpandState::CharClose: return char_constant(c);
      case ExpandState::IntConstant: return int_constant(c);
      case ExpandState::Format: return format(c);
      case ExpandState::SeekElse:
      case ExpandState::SeekEnd:
        seek(c);
        return {};
      case ExpandState::SeekElsePercent:
      case ExpandState::SeekEndPercent:
        seek_percent(c);
        return {};
    }
    return {};
  }

  // %p: the digit of the parameter to push.
  Step push_parameter(char c) {
    state_ = ExpandState::Plain;
    if (c < '1' || c > '9') return fail("bad param number");
    stack_.push_back(params_[static_cast<std::size_t>(c - '1')]);
    return {};
  }

  // %P: the variable that takes the popped value.
  Step set_variable(char c) {
    state_ = ExpandState::Plain;
    std::int32_t* slot = variable(c);
    if (slot == nullptr) return fail("bad variable name in %P");
    auto value = pop();
    if (!value) return std::unexpected(value.error());
    *slot = *value;
    return {};
  }

  // %g: the variable whose value is pushed.
  Step get_variable(char c) {
    state_ = ExpandState::Plain;
    std::int32_t* slot = variable(c);
    if (slot == nullptr) return fail("bad variable name in %g");
    stack_.push_back(*slot);
    return {};
  }

  // %'c': the character, then its closing quote.
  Step char_constant(char c) {
    if (state_ == ExpandState::CharConstant) {
      stack_.push_back(static_cast<unsigned char>(c));
      state_ = ExpandState::CharClose;
      return {};
    }
    if (c != '\'') return fail("malformed character constant");
    state_ = ExpandState::Plain;
    return {};
  }

  // %{n}: the digits up to the closing brace.
  Step int_constant(char c) {
    if (c == '}') {
      stack_.push_back(static_cast<std::int32_t>(constant_));
      state_ = ExpandState::Plain;
      return {};
    }
    if (c < '0' || c > '9') return fail("bad int constant");
    constant_ = constant_ * 10 + (c - '0');
    if (constant_ > std::numeric_limits<std::int32_t>::max()) return fail("int constant too large");
    return {};
  }

  // Skipping a branch not taken: only what follows a '%' matters.
  void seek(char c) {
    if (c != '%') return;
    state_ = state_ == ExpandState::SeekElse ? ExpandState::SeekElsePercent : ExpandState::SeekEndPercent;
  }

  // After a '%' in a skipped branch: a nested %? is counted, and the skip ends at
  // the %; of its own level, or, for a condition found false, at its %e.
  void seek_percent(char c) {
    const bool else_ends = state_ == ExpandState::SeekElsePercent;
    state_ = else_ends ? ExpandState::SeekElse : ExpandState::SeekEnd;
    if (c == ';') {
      if (depth_ == 0) {
        state_ = ExpandState::Plain;
      } else {
        --depth_;
      }
    } else if (c == 'e' && else_ends && depth_ == 0) {
      state_ = ExpandState::Plain;
    } else if (c == '?') {
      ++depth_;
    }
  }

  std::int32_t* variable(char name) {
    if (name >= 'A' && name <= 'Z') return &static_variables_[static_cast<std::size_t>(name - 'A')];
    if (name >= 'a' && name <= 'z') return &dynamic_variables_[static_cast<std::size_t>(name - 'a')];
    return nullptr;
  }

  std::array<std::int32_t, 9> params_{};
  std::array<std::int32_t, 26> static_variables_{};
  std::array<std::int32_t, 26> dynamic_variables_{};
  std::vector<std::int32_t> stack_;
  std::string output_;
  ExpandState state_ = ExpandState::Plain;
  PrintfFormat format_;
  std::int64_t constant_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

std::expected<std::string, std::string> expand_capability(std::string_view capability,
                                                          const std::vector<std::int32_t>& params) {
  return Expansion(params).run(capability);
}

std::string strip_delays(std::string_view expanded) {
  std::string out;
  out.reserve(expanded.size());
  std::size_t i = 0;
  while (i < expanded.size()) {
    if (expanded.compare(i, 2, "$<") == 0) {
      // $<digits[.digit...][*][/]> ; anything else is ordinary text.
      std::size_t j = i + 2;
      std::size_t digits = 0;
      while (j < expanded.size() && expanded[j] >= '0' && expanded[j] <= '9') ++j, ++digits;
      if (j < expanded.size() && expanded[j] == '.') {
        ++j;
        while (j < expanded.size() && expanded[j] >= '0' && expanded[j] <= '9') ++j, ++digits;
      }
      while (j < expanded.size() && (expanded[j] == '*' || expanded[j] == '/')) ++j;
      if (digits > 0 && j < expanded.size() && expanded[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out += expanded[i];
    ++i;
  }
  return out;
}

}  // namespace golden
