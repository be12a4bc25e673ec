// Finding and reading compiled terminfo entries.
#include "report/terminfo.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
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

// The magic number selects how wide the entries of the numbers section are: 16 bits for the first,
// 32 bits for the second. The string offsets are 16 bits wide in both formats.
constexpr std::uint16_t kMagicShortNumbers = 0432;
constexpr std::uint16_t kMagicIntNumbers = 01036;

// The index is a place within one section of the file, counted from 0.
struct NamedPosition {
  std::size_t index;
  std::string_view name;
};

// Only the capabilities the reports use are named; the others are skipped.
constexpr std::array<NamedPosition, 1> kNumberNames{{{13, "colors"}}};
// The file stores no capability names, only positions, so a wrong index here would quietly attach
// another capability's text to the name.
constexpr std::array<NamedPosition, 5> kStringNames{{
    {39, "sgr0"},
    {131, "sgr"},
    {297, "op"},
    {359, "setaf"},
    {360, "setab"},
}};

// Returns a pointer into `names`, so the array must outlive the result; both tables passed here
// are constants. Null means the capability is not one that is kept.
template <std::size_t N>
const std::string_view* name_at(const std::array<NamedPosition, N>& names, std::size_t index) {
  for (const NamedPosition& named : names) {
    if (named.index == index) return &named.name;
  }
  return nullptr;
}

// Both sources share this message, so a truncated entry reads the same from memory and from a
// file.
std::string unexpected_end() { return "failed to fill whole buffer"; }

// Only views the bytes, which must stay alive while it reads. A request either succeeds in full or
// fails without consuming anything.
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
  // A request may be larger than the buffer: starting empty, 10,000 bytes are served as 8,192, a
  // refill and 1,808. When it fails, part of `out` may already be filled.
  ParseResult read_exact(std::span<char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      if (start_ == end_) {
        auto filled = refill();
        if (!filled) return filled;
        // A refill that succeeds but brings nothing means the end of the file, which is an error
        // only because bytes are still owed.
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
    // A short last block has already set the end-of-file state, so the next refill stops here and
    // leaves the buffer empty.
    if (file_.eof()) return {};
    // Cleared so that an old error from elsewhere is not reported as the cause of this one.
    errno = 0;
    file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    end_ = static_cast<std::size_t>(file_.gcount());
    // Tests bad() and not fail(), because a last block shorter than the buffer also sets the fail
    // state and is perfectly normal.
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

// The low byte comes first: 1A 01 gives 0x011A. The casts to unsigned char keep a byte of 0x80 or
// more from being sign-extended and spoiling the high half.
template <class Source>
std::expected<std::uint16_t, std::string> read_u16(Source& source) {
  std::array<char, 2> raw{};
  if (auto read = source.read_exact(raw); !read) return std::unexpected(read.error());
  return static_cast<std::uint16_t>(static_cast<unsigned char>(raw[0]) | (static_cast<unsigned char>(raw[1]) << 8));
}

// Builds the value from the last byte down, as the low byte is stored first; FF FF FF FF becomes
// -1, the mark of an absent number.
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
    // The signed type matters: the word 0xFFFF becomes -1, which the next loop accepts as absent,
    // and not a length of 65,535.
    length = static_cast<std::int16_t>(*word);
  }
  std::array<std::size_t, 5> lengths{};
  for (std::size_t i = 0; i < raw_lengths.size(); ++i) {
    if (raw_lengths[i] < -1) return std::unexpected("incompatible file: length fields must be  >= -1");
    lengths[i] = raw_lengths[i] == -1 ? 0 : static_cast<std::size_t>(raw_lengths[i]);
  }
  // The values are matched by position, so the order of Header's fields must follow the order of
  // the lengths in the file.
  const Header header{*magic == kMagicIntNumbers, lengths[0], lengths[1], lengths[2], lengths[3], lengths[4]};
  // read_names looks at the last byte of this section, so it may not be empty.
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
  // Checked before anything is split, since a wrong last byte suggests that the sizes do not fit
  // the data.
  if (names.back() != '\0') {
    return std::unexpected("incompatible file: missing null terminator for names section");
  }
  names.pop_back();
  if (!is_valid_utf8(names)) return std::unexpected("input not utf-8");
  for (std::size_t start = 0;;) {
    std::size_t bar = names.find('|', start);
    // For the last name `bar` is npos, and substr cuts the oversized count at the end of the text.
    // "a|b" gives "a" and "b"; a section holding just the NUL gives one empty name.
    entry.names.push_back(names.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return {};
}

// No boolean is ever looked up, but the section still has to be stepped over.
template <class Source>
ParseResult skip_booleans(Source& source, const Header& header) {
  // The sources can only read forward and have no seek, so the bytes go into a string that is
  // thrown away.
  std::string booleans(header.boolean_count, '\0');
  if (auto read = source.read_exact(booleans); !read) return std::unexpected(read.error());
  // The numbers start on an even offset.
  if ((header.names_size + header.boolean_count) % 2 == 1) {
    // The header takes six 16-bit words, 12 bytes, so names and booleans alone decide the parity:
    // 23 + 38 = 61 is odd, and one byte is skipped.
    std::array<char, 1> padding{};
    if (auto read = source.read_exact(padding); !read) return std::unexpected(read.error());
  }
  return {};
}

template <class Source>
ParseResult read_numbers(Source& source, const Header& header, TerminalEntry& entry) {
  // Unwanted numbers are read too, because an entry is known only by its position and the strings
  // section begins right after the last one.
  for (std::size_t i = 0; i < header.number_count; ++i) {
    std::int32_t value = 0;
    if (header.int_numbers) {
      auto number = read_i32(source);
      if (!number) return std::unexpected(number.error());
      value = *number;
    } else {
      auto number = read_u16(source);
      if (!number) return std::unexpected(number.error());
      // Goes through the signed 16-bit type before widening, so that 0xFFFF arrives as -1 and is
      // skipped below, not kept as 65,535.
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
  // All offsets come before the table, so they are held here until the table has been read.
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
      // This applies to capabilities that are not kept as well: a single offset without a
      // terminator rejects the whole entry.
      if (nul == std::string::npos) return std::unexpected("invalid file: missing NUL in string_table");
      // With the table "ab\0cd\0", offset 3 finds the NUL at 5 and yields "cd". An offset may also
      // point into the middle of a string: 4 yields "d".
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
  // Each call leaves the source at the start of the next section, so changing their order would
  // read one section's bytes as another's. The first failure drops the partly filled entry, and
  // the caller gets either a whole entry or an error.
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
  // The length of 4 is given so that the NUL belongs to the set; built from the literal alone, the
  // view would end before it. Dots inside a longer name are allowed.
  return term.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The first character of TERM as UTF-8 bytes, and its code point in lowercase
// hexadecimal; TERM is valid UTF-8 here.
std::pair<std::string, std::string> first_character_folders(std::string_view term) {
  // Needs a term that is not empty. "xterm" gives "x" and "78", the two folder names under which
  // an entry may be filed.
  const Utf8Step first = decode_utf8_step(term, 0);
  return {std::string(term.substr(0, first.length)), digits_in_base(first.code_point, 16)};
}

// Uses the overload that reports through an error code, so a path that cannot be examined counts
// as missing and does not throw.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

// Runs the same parse_from as the file reader, so both accept the same entries and give the same
// format errors.
std::expected<TerminalEntry, std::string> parse_terminfo(std::string_view bytes) {
  MemorySource source(bytes);
  return parse_from(source);
}

std::expected<TerminalEntry, std::string> read_terminfo_file(const std::filesystem::path& file) {
  // Cleared first, so the message names this failed open and not an earlier error; if errno stays
  // 0, a fixed text is used.
  errno = 0;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::unexpected(std::string("open: ") + (errno != 0 ? std::strerror(errno) : "cannot open file"));
  stream.rdbuf()->pubsetbuf(nullptr, 0);
  BufferedFileSource source(stream);
  return parse_from(source);
}

// The order is the order of preference, because the search stops at the first match. A list in
// terminfo_dirs replaces the home folder and the built-in folders entirely, while terminfo stays
// in front in either case.
std::vector<std::filesystem::path> terminfo_search_folders(const TerminfoEnvironment& env) {
  std::vector<std::filesystem::path> folders;
  if (env.terminfo) folders.push_back(path_from_utf8(*env.terminfo));
  if (env.terminfo_dirs) {
    std::string_view dirs = *env.terminfo_dirs;
    for (;;) {
      // "/a::/b" gives /a, /usr/share/terminfo and /b, as an empty part stands for the system
      // folder. A list that is set but empty gives just that folder.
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
  // Must come before the name is used in a path; it also guarantees the first character that the
  // folder names below are built from.
  if (!env.term || !safe_entry_name(*env.term)) return std::nullopt;
  const std::filesystem::path name = path_from_utf8(*env.term);
  const auto [first, hex] = first_character_folders(*env.term);
  for (const std::filesystem::path& folder : terminfo_search_folders(env)) {
    if (!path_exists(folder)) continue;
    // For "xterm" this tries x/xterm and then 78/xterm in each folder. The first file that exists
    // is final: if it turns out to be unreadable, later folders are not tried.
    for (const std::filesystem::path& candidate : {folder / path_from_utf8(first) / name, folder / hex / name}) {
      if (path_exists(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

// A fixed entry for when no file can be used. In setaf, %p1 takes the first parameter and %d
// prints it, so colour 1 gives ESC[31m; with eight colours, 0 to 7, the parameter is a single
// digit.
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
  // Starts as "not found" and is replaced by whatever reading the file gives, so a parse error
  // reaches the caller instead of this text.
  std::expected<TerminalEntry, std::string> result = std::unexpected("terminfo file not found");
  if (auto file = find_terminfo_file(env)) result = read_terminfo_file(*file);
  // The built-in entry covers both a missing file and one that failed to parse, but not an unset
  // TERM, which has already returned. An unset msyscon compares unequal.
  if (!result && env.msyscon == "mintty.exe") return mintty_entry();
  return result;
}

// Gathers the process environment in one place; the overload it calls uses only what it is passed
// and the file system.
std::expected<TerminalEntry, std::string> find_terminal_entry() {
  TerminfoEnvironment env;
  env.term = get_env("TERM").text();
  env.terminfo = get_env("TERMINFO").text();
  env.terminfo_dirs = get_env("TERMINFO_DIRS").text();
  env.home = home_dir();
  env.msyscon = get_env("MSYSCON").text();
  return find_terminal_entry(env);
}

}  // namespace golden
