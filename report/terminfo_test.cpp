// The compiled terminfo reader: the machine's own database, hand-built files for
// each corner of the format, and the folder search.
#include "report/terminfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "report/capability.h"
#include "testing/temp_folder.h"

namespace golden {
namespace {

namespace fs = std::filesystem;

// A compiled entry identifies a capability by position, not by name: kColors indexes the number
// section, and the five constants after it index the string offsets. A value laid one slot away
// belongs to a different capability.
constexpr std::size_t kColors = 13;
constexpr std::size_t kSgr0 = 39;
constexpr std::size_t kSgr = 131;
constexpr std::size_t kOp = 297;
constexpr std::size_t kSetaf = 359;
constexpr std::size_t kSetab = 360;

// Two offsets that point at no text. As signed 16-bit words they are -1 and -2: the first leaves
// the capability out of the parsed map, the second gives it an empty string.
constexpr std::uint16_t kAbsent = 0xFFFF;
constexpr std::uint16_t kEmpty = 0xFFFE;

// A compiled entry laid down byte by byte, so that each field can be bent.
struct Compiled {
  // The magic also fixes the width of the numbers: two bytes each with 0432, four with 01036.
  std::uint16_t magic = 0432;
  std::string names = "synthetic|hand-built entry";
  // Clearing this drops the NUL from the body and from the declared size alike, so the two still
  // agree.
  bool names_nul = true;
  std::string booleans;
  // Held in 32 bits whatever the magic; bytes() narrows them when it writes the short form, where
  // -1 becomes 0xFFFF.
  std::vector<std::int32_t> numbers;
  // Counted from the start of the table, not from the start of the file.
  std::vector<std::uint16_t> offsets;
  std::string table;
  // Header words to write instead of the true sizes, by position 0 to 4.
  std::array<std::optional<std::int16_t>, 5> header;

  // Slots skipped on the way to index are filled with -1, the absent marker: number(13, 8) on an
  // empty entry gives 14 numbers, the first 13 absent. A lower index later overwrites its slot and
  // leaves the size alone.
  Compiled& number(std::size_t index, std::int32_t value) {
    if (numbers.size() <= index) numbers.resize(index + 1, -1);
    numbers[index] = value;
    return *this;
  }
  // Setting the same index twice moves the offset to the new text; the old text stays in the table
  // with nothing pointing at it.
  Compiled& string(std::size_t index, const std::string& value) {
    // The offset has to be taken before the text is appended. In typical_entry() setaf takes 9
    // bytes and a NUL from offset 0, so setab starts at 10 and sgr0 at 20.
    offset(index, static_cast<std::uint16_t>(table.size()));
    table += value;
    table += '\0';
    return *this;
  }
  // Points a slot anywhere, including at kAbsent, at kEmpty or past the table, without touching
  // the table itself.
  Compiled& offset(std::size_t index, std::uint16_t value) {
    if (offsets.size() <= index) offsets.resize(index + 1, kAbsent);
    offsets[index] = value;
    return *this;
  }

  // Writes the sections in file order: six header words (12 bytes), names, booleans, padding if
  // needed, numbers, string offsets, string table.
  std::string bytes() const {
    std::string out;
    // Low byte first, whatever the machine's own order: 0432 is 0x011A and goes out as 1A 01.
    auto word = [&](std::uint16_t value) {
      out += static_cast<char>(value & 0xFF);
      out += static_cast<char>(value >> 8);
    };
    const std::size_t names_size = names.size() + (names_nul ? 1 : 0);
    // The numbers and offsets are declared as counts of items, the other three sections as lengths
    // in bytes.
    const std::array<std::size_t, 5> sizes{names_size, booleans.size(), numbers.size(), offsets.size(), table.size()};
    word(magic);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // An override changes what the header claims and nothing else; the body below is still
      // written at its true size, so the two can be made to disagree.
      word(header[i] ? static_cast<std::uint16_t>(*header[i]) : static_cast<std::uint16_t>(sizes[i]));
    }
    out += names;
    if (names_nul) out += '\0';
    out += booleans;
    // The 12-byte header is even, so this puts the numbers at an even position in the file. The
    // default names take 26 bytes and a NUL, 27 in total, so an entry without booleans gets a
    // padding byte.
    if ((names_size + booleans.size()) % 2 == 1) out += '\x5A';  // padding; its value does not matter
    for (std::int32_t value : numbers) {
      auto bits = static_cast<std::uint32_t>(value);
      // A long number is two words, low half first: 0x1000000 is written as 0x0000 and then
      // 0x0100. The short form keeps the low half alone.
      word(static_cast<std::uint16_t>(bits & 0xFFFF));
      if (magic == 01036) word(static_cast<std::uint16_t>(bits >> 16));
    }
    for (std::uint16_t value : offsets) word(value);
    out += table;
    return out;
  }
};

// The smallest useful colour entry: 14 numbers, 361 string offsets (setab at 360 is the last) and
// a 24-byte table, 814 bytes altogether. Tests bend a copy of it.
Compiled typical_entry() {
  Compiled entry;
  entry.number(kColors, 8).string(kSetaf, "\x1b[3%p1%dm").string(kSetab, "\x1b[4%p1%dm").string(kSgr0, "\x1b[m");
  return entry;
}

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves this function but not the
// test that called it.
void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // Binary mode matters on Windows, where text mode would write a 0x0A byte as two bytes and shift
  // what follows.
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << file;
}

// An entry whose first name says where it was put, so a search shows which one won.
void install(const fs::path& file, const std::string& marker) {
  Compiled entry = typical_entry();
  // The marker comes before the '|', so it becomes names.front(), which is what found_name()
  // reports.
  entry.names = marker + "|test entry";
  write_file(file, entry.bytes());
}

TEST(TerminfoParse, ReadsTheNamedCapabilitiesOfAShortNumberFile) {
  Compiled compiled = typical_entry();
  compiled.string(kOp, "\x1b[39;49m").string(kSgr, "%?%p9%t\x1b(0%e\x1b(B%;\x1b[0m");
  compiled.number(0, 80).number(2, 24);  // cols and lines lie around "colors"
  auto entry = parse_terminfo(compiled.bytes());
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->names, (std::vector<std::string>{"synthetic", "hand-built entry"}));
  // Comparing the whole map also shows that the values at 0 and 2, and the -1 fillers between them
  // and "colors", leave no keys behind.
  EXPECT_EQ(entry->numbers, (std::map<std::string, std::int32_t>{{"colors", 8}}));
  EXPECT_EQ(entry->strings, (std::map<std::string, std::string>{{"setaf", "\x1b[3%p1%dm"},
                                                                {"setab", "\x1b[4%p1%dm"},
                                                                {"sgr0", "\x1b[m"},
                                                                {"op", "\x1b[39;49m"},
                                                                {"sgr", "%?%p9%t\x1b(0%e\x1b(B%;\x1b[0m"}}));
}

TEST(TerminfoParse, ReadsThirtyTwoBitNumbers) {
  Compiled compiled = typical_entry();
  compiled.magic = 01036;
  // 0x1000000 has a low half of zero, so a reader that took 16 bits could not return it by luck.
  // The number after it makes 15 in total, and the setaf check below fails if the reader does not
  // step over 15 times 4 bytes to reach the offsets.
  compiled.number(kColors, 0x1000000).number(kColors + 1, 7);
  auto entry = parse_terminfo(compiled.bytes());
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->numbers.at("colors"), 0x1000000);
  EXPECT_EQ(entry->strings.at("setaf"), "\x1b[3%p1%dm");
}

TEST(TerminfoParse, AbsentNumbersAreLeftOut) {
  for (std::uint16_t magic : {std::uint16_t{0432}, std::uint16_t{01036}}) {
    // In the short form these are the words 0xFFFF and 0xFFFE, which must be read as signed; taken
    // as unsigned they would show up as 65535 and 65534 colours.
    for (std::int32_t marker : {-1, -2}) {
      Compiled compiled = typical_entry();
      compiled.magic = magic;
      compiled.number(kColors, marker);
      auto entry = parse_terminfo(compiled.bytes());
      ASSERT_TRUE(entry) << entry.error();
      EXPECT_FALSE(entry->numbers.contains("colors")) << "magic " << magic << " marker " << marker;
    }
  }
}

TEST(TerminfoParse, PaddingByteFollowsAnOddNamesAndBooleansLength) {
  // Every parity of names size plus boolean count, with either number width.
  for (std::uint16_t magic : {std::uint16_t{0432}, std::uint16_t{01036}}) {
    // With their NUL the names take 2 and 3 bytes. "a" with no booleans needs no padding, "a" with
    // one boolean makes 3 bytes and does.
    for (std::string names : {"a", "ab"}) {
      for (std::size_t booleans = 0; booleans < 4; ++booleans) {
        Compiled compiled = typical_entry();
        compiled.magic = magic;
        compiled.names = names;
        compiled.booleans = std::string(booleans, '\1');
        // 256 is the bytes 00 01, which exposes a slip of one byte: in the short form a reader
        // starting one byte early would pair the FF of the absent number before it with 00 and get
        // 255.
        compiled.number(kColors, 256);
        auto entry = parse_terminfo(compiled.bytes());
        ASSERT_TRUE(entry) << entry.error();
        EXPECT_EQ(entry->numbers.at("colors"), 256) << names << " + " << booleans << " booleans";
        EXPECT_EQ(entry->strings.at("sgr0"), "\x1b[m") << names << " + " << booleans << " booleans";
      }
    }
  }
}

TEST(TerminfoParse, AbsentAndEmptyStrings) {
  Compiled compiled = typical_entry();
  // setab had text, which stays in the table unreferenced; op was a filler slot and now becomes
  // present but empty.
  compiled.offset(kSetab, kAbsent).offset(kOp, kEmpty);
  auto entry = parse_terminfo(compiled.bytes());
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_FALSE(entry->strings.contains("setab"));
  ASSERT_TRUE(entry->strings.contains("op"));
  EXPECT_EQ(entry->strings.at("op"), "");
  EXPECT_EQ(entry->strings.at("setaf"), "\x1b[3%p1%dm");
}

TEST(TerminfoParse, EmptyCountsAndMinusOneLengths) {
  // No numbers, offsets or table are added, so the file ends after the names and their padding
  // byte, at 40 bytes. A length of -1 must therefore count as zero. The names size is left true,
  // because -1 there is an error.
  Compiled compiled;
  compiled.header[1] = -1;  // booleans
  compiled.header[2] = -1;  // numbers
  compiled.header[3] = -1;  // string offsets
  compiled.header[4] = -1;  // string table
  auto entry = parse_terminfo(compiled.bytes());
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_TRUE(entry->numbers.empty());
  EXPECT_TRUE(entry->strings.empty());
  EXPECT_EQ(entry->names.front(), "synthetic");
}

TEST(TerminfoParse, ErrorMessages) {
  struct Case {
    const char* what;
    // Applied to a fresh typical_entry(), so each case carries its own defect and nothing from the
    // case before.
    std::function<void(Compiled&)> bend;
    std::string message;
  };
  // The magic is reported in octal: 0x1234 reads 11064 and 0x1A01 reads 15001. Indexes count from
  // 0, so number(39, 1) makes 40 numbers and offset(414, ...) makes 415 offsets. The table is 24
  // bytes long before bending, so an offset equal to its size points at the first byte beyond it;
  // appending "x" instead gives a string that starts inside and runs to the end without a NUL. The
  // surrogate case encodes U+D800, which UTF-8 does not allow.
  const std::vector<Case> cases = {
      {"magic", [](Compiled& c) { c.magic = 0x1234; }, "invalid magic number, found 11064"},
      {"byte-swapped magic", [](Compiled& c) { c.magic = 0x1A01; }, "invalid magic number, found 15001"},
      {"length below -1", [](Compiled& c) { c.header[3] = -2; }, "incompatible file: length fields must be  >= -1"},
      {"names size 0", [](Compiled& c) { c.names = "", c.names_nul = false; },
       "incompatible file: names field must be at least 1 byte wide"},
      {"names size -1", [](Compiled& c) { c.header[0] = -1; },
       "incompatible file: names field must be at least 1 byte wide"},
      {"45 booleans", [](Compiled& c) { c.booleans = std::string(45, '\0'); },
       "incompatible file: more booleans than expected"},
      {"40 numbers", [](Compiled& c) { c.number(39, 1); }, "incompatible file: more numbers than expected"},
      {"415 strings", [](Compiled& c) { c.offset(414, kAbsent); },
       "incompatible file: more string offsets than expected"},
      {"names without NUL", [](Compiled& c) { c.names_nul = false; },
       "incompatible file: missing null terminator for names section"},
      {"names not UTF-8", [](Compiled& c) { c.names = "xterm|\xff"; }, "input not utf-8"},
      {"names with a surrogate", [](Compiled& c) { c.names = "\xed\xa0\x80"; }, "input not utf-8"},
      {"string past the table", [](Compiled& c) { c.offset(kOp, static_cast<std::uint16_t>(c.table.size())); },
       "invalid file: missing NUL in string_table"},
      {"string without NUL",
       [](Compiled& c) { c.offset(5, static_cast<std::uint16_t>(c.table.size())), c.table += "x"; },
       "invalid file: missing NUL in string_table"},
  };
  for (const Case& c : cases) {
    Compiled compiled = typical_entry();
    c.bend(compiled);
    auto entry = parse_terminfo(compiled.bytes());
    // Must stop here on an unexpected success: reading error() from an expected that holds a value
    // is undefined.
    ASSERT_FALSE(entry) << c.what;
    EXPECT_EQ(entry.error(), c.message) << c.what;
  }
}

TEST(TerminfoParse, EveryTruncationFails) {
  Compiled compiled = typical_entry();
  compiled.booleans = "\1\0\1";
  const std::string bytes = compiled.bytes();
  // The uncut bytes have to parse first; otherwise the failures below could come from the entry
  // rather than from the cut.
  ASSERT_TRUE(parse_terminfo(bytes));
  // The longest cut drops just the last byte, the NUL that ends sgr0, so even a file that lacks
  // nothing but a terminator must fail.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(parse_terminfo(std::string_view(bytes).substr(0, length))) << "length " << length;
  }
}

TEST(TerminfoFile, ReadsAcrossTheBufferBoundary) {
  // A string table long enough that the strings lie in the second 8,192-byte block.
  Compiled compiled;
  // Filler that no offset points to. The sections before the table take 790 bytes and the filler
  // 9,001, so setaf starts at byte 9,791 of the file, past the first 8,192.
  compiled.table = std::string(9000, 'p') + '\0';
  compiled.string(kSetaf, "\x1b[3%p1%dm").string(kSetab, "\x1b[4%p1%dm").string(kSgr0, "\x1b[m");
  // This text starts at byte 9,815 and is as long as the buffer, so it runs over the next boundary
  // at 16,384 and has to be joined from two blocks.
  compiled.string(kSgr, std::string(8192, 's'));
  compiled.number(kColors, 16);
  test_support::TempFolder dir;
  write_file(dir.path() / "big", compiled.bytes());
  auto entry = read_terminfo_file(dir.path() / "big");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->strings.at("setaf"), "\x1b[3%p1%dm");
  EXPECT_EQ(entry->strings.at("sgr"), std::string(8192, 's'));
  EXPECT_EQ(entry->numbers.at("colors"), 16);
}

TEST(TerminfoFile, MissingAndTruncatedFilesFail) {
  test_support::TempFolder dir;
  EXPECT_FALSE(read_terminfo_file(dir.path() / "absent"));
  std::string bytes = typical_entry().bytes();
  // The missing byte is the final NUL of the table, while the header still declares the full table
  // size.
  write_file(dir.path() / "short", bytes.substr(0, bytes.size() - 1));
  EXPECT_FALSE(read_terminfo_file(dir.path() / "short"));
  EXPECT_FALSE(read_terminfo_file(dir.path()));  // a folder
}

// Every regular file of the installed database parses.
TEST(TerminfoDatabase, EveryInstalledEntryParses) {
  std::size_t files = 0;
  std::vector<std::string> failures;
  for (const char* root : {"/usr/share/terminfo", "/lib/terminfo"}) {
    std::error_code error;
    // The error_code form returns false for a missing folder instead of throwing, so a system with
    // one of the two roots is still tested.
    if (!fs::is_directory(root, error)) continue;
    for (const auto& item : fs::recursive_directory_iterator(root, error)) {
      // The check follows symbolic links, so an alias linked to another entry is read as well.
      if (!item.is_regular_file()) continue;
      ++files;
      auto entry = read_terminfo_file(item.path());
      // Failures are gathered rather than asserted one by one, so a single run names every bad
      // file.
      if (!entry) {
        failures.push_back(item.path().string() + ": " + entry.error());
      } else if (entry->names.empty() || entry->names.front().empty()) {
        failures.push_back(item.path().string() + ": no name");
      }
    }
  }
  // Without this, a machine with no database would pass without having tested anything.
  if (files == 0) GTEST_SKIP() << "no terminfo database installed";
  std::string report;
  for (const std::string& failure : failures) report += failure + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << files << " entries failed:\n" << report;
}

#ifndef _WIN32  // the system's terminfo tools, which Windows has not
struct ToolResult {
  int status = -1;
  std::string output;
};

// Runs "tput -T NAME ARGS" for each ARGS in one shell; each result is framed by
// a marker that carries tput's exit status.
std::vector<ToolResult> run_tput(const std::string& name, const std::vector<std::string>& arguments) {
  // The script prints a command's output first and its marker after it, so a successful "setaf 1"
  // may arrive as ESC[31m, \001, 0, \001. The arguments are left unquoted so that the shell splits
  // "setaf 1" into a capability and its parameter.
  std::string script;
  for (const std::string& args : arguments) {
    // The same search as the entry read here: no TERMINFO, no TERMINFO_DIRS and no
    // home folder, whatever the caller's environment holds.
    script += "env -u TERMINFO -u TERMINFO_DIRS -u HOME tput -T '" + name + "' " + args +
              " 2>/dev/null; printf '\\001%d\\001' $?; ";
  }
  std::vector<ToolResult> results;
  FILE* pipe = popen(script.c_str(), "r");
  // The empty list is caught by the caller, which asserts that there are as many results as
  // arguments.
  if (pipe == nullptr) return results;
  std::string all;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) all.append(buffer.data(), got);
  // The shell's own status is ignored; the status of each tput run is already in its marker.
  pclose(pipe);
  // start is where the current output begins. The text up to the first \001 is the output, the
  // digits up to the second are the status, and the next output begins right after. This relies on
  // the output itself never containing \001. A marker cut short ends the loop, which leaves fewer
  // results than arguments.
  std::size_t start = 0;
  for (;;) {
    std::size_t open = all.find('\001', start);
    if (open == std::string::npos) break;
    std::size_t close = all.find('\001', open + 1);
    if (close == std::string::npos) break;
    results.push_back({std::stoi(all.substr(open + 1, close - open - 1)), all.substr(start, open - start)});
    start = close + 1;
  }
  return results;
}

void expect_same_as_tput(const std::string& name, const TerminalEntry& entry, const std::string& capability,
                         const std::vector<std::int32_t>& params, const ToolResult& tput) {
  std::string what = name + " " + capability;
  for (std::int32_t param : params) what += " " + std::to_string(param);
  auto found = entry.strings.find(capability);
  // A failing tput counts as "no such capability", and the parsed entry must then lack it too.
  if (tput.status != 0) {
    EXPECT_EQ(found, entry.strings.end()) << what << ": tput finds none";
    return;
  }
  // Stops before found->second is read through an end iterator.
  ASSERT_NE(found, entry.strings.end()) << what;
  auto expanded = expand_capability(found->second, params);
  ASSERT_TRUE(expanded) << what << ": " << expanded.error();
  EXPECT_EQ(strip_delays(*expanded), tput.output) << what;
}

#endif  // _WIN32

// What the terminal is sent must equal what the platform's own tools send.
TEST(TerminfoDatabase, ExpansionsMatchTheSystemTools) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the system's terminfo tools";
#else
  // Probes for the tool and for an xterm entry at once; if either is missing the test is skipped.
  if (std::system("tput -T xterm sgr0 >/dev/null 2>&1") != 0) GTEST_SKIP() << "tput is not installed";
  std::vector<std::string> arguments;
  // The order here fixes the indexes used below: colours 0 to 15 give results 0 to 15, and sgr0 is
  // result 16.
  for (int colour = 0; colour < 16; ++colour) arguments.push_back("setaf " + std::to_string(colour));
  arguments.push_back("sgr0");
  std::size_t compared = 0;
  for (const char* name : {"xterm", "xterm-256color", "screen", "screen-256color", "linux", "vt100", "rxvt",
                           "tmux-256color", "ansi", "putty", "xterm-16color", "rxvt-unicode-256color"}) {
    // With nothing but TERM set, the search uses the default folders, to match the environment
    // that run_tput() clears.
    TerminfoEnvironment env;
    env.term = name;
    auto file = find_terminfo_file(env);
    if (!file) continue;
    auto entry = read_terminfo_file(*file);
    ASSERT_TRUE(entry) << name << ": " << entry.error();
    std::vector<ToolResult> tput = run_tput(name, arguments);
    // Guards the indexing below: a short list would be read out of range at tput[16].
    ASSERT_EQ(tput.size(), arguments.size()) << name;
    ++compared;
    for (int colour = 0; colour < 16; ++colour) expect_same_as_tput(name, *entry, "setaf", {colour}, tput[colour]);
    expect_same_as_tput(name, *entry, "sgr0", {}, tput[16]);
  }
  if (compared == 0) GTEST_SKIP() << "none of the terminals is installed";
#endif
}

TEST(MinttyEntry, UsedWhenNoFileDescribesTheTerminal) {
  test_support::TempFolder empty;
  TerminfoEnvironment env;
  env.term = "golden-no-such-terminal";
  env.terminfo = empty.path().string();
  // TERMINFO_DIRS takes the place of the default folders, so the machine's own database cannot
  // answer for this terminal.
  env.terminfo_dirs = empty.path().string();
  env.msyscon = "mintty.exe";
  auto entry = find_terminal_entry(env);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->names, std::vector<std::string>{"cygwin"});
  EXPECT_TRUE(entry->booleans.empty());
  // operator[] adds a zero for a missing key, so a lost capability shows up as a failed comparison
  // rather than an exception.
  EXPECT_EQ(entry->numbers["colors"], 8);

  // What a colour terminal sends for green and for the reset.
  const auto green = expand_capability(entry->strings["setaf"], {2});
  ASSERT_TRUE(green) << green.error();
  EXPECT_EQ(strip_delays(*green), "\x1b[32m");
  const auto reset = expand_capability(entry->strings["sgr0"], {});
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(strip_delays(*reset), "\x1b[0m");
}

TEST(MinttyEntry, OnlyForMinttyAndOnlyWithTerm) {
  test_support::TempFolder empty;
  TerminfoEnvironment env;
  env.term = "golden-no-such-terminal";
  env.terminfo = empty.path().string();
  env.terminfo_dirs = empty.path().string();
  // MSYSCON has to be exactly "mintty.exe"; neither the name without its ending nor another letter
  // case selects the built-in entry.
  env.msyscon = "mintty";
  EXPECT_FALSE(find_terminal_entry(env));
  env.msyscon = "MINTTY.EXE";
  EXPECT_FALSE(find_terminal_entry(env));
  env.msyscon = "mintty.exe";
  // The right MSYSCON is not enough by itself: without TERM the result is still a failure.
  env.term.reset();
  EXPECT_FALSE(find_terminal_entry(env));
  // A name refused as a path still counts as not found, so mintty gets its entry.
  env.term = "../etc";
  EXPECT_TRUE(find_terminal_entry(env));
}

// TERMINFO_DIRS is split at every ':', so on Windows it cannot name the test folders,
// which all start with a drive ("C:\..."). TERMINFO and the home folder take one path
// each and are tested everywhere.
#ifdef _WIN32
constexpr bool kTerminfoDirsCanNameTestFolders = false;
#else
constexpr bool kTerminfoDirsCanNameTestFolders = true;
#endif
constexpr const char* kTerminfoDirsSkipReason =
    "TERMINFO_DIRS is split at ':', which cuts the drive-letter paths of the test folders";

// GoogleTest builds a new fixture for each test, so entries installed by one are not found by the
// next.
class TerminfoSearch : public ::testing::Test {
 protected:
  test_support::TempFolder temp;
  // Builds a path and creates nothing; a folder exists once install() or create_directories() has
  // made it.
  fs::path folder(const std::string& name) { return temp.path() / name; }
};

// The first name of the entry the search finds, or the search's error, so that a
// miss fails the comparison instead of reading an absent entry.
std::string found_name(const TerminfoEnvironment& env) {
  auto entry = find_terminal_entry(env);
  if (!entry) return "<not found: " + entry.error() + ">";
  // front() on an empty vector is undefined, so a nameless entry gets a text of its own.
  return entry->names.empty() ? "<no name>" : entry->names.front();
}

TEST_F(TerminfoSearch, FoldersInOrderWithoutTerminfoDirs) {
  TerminfoEnvironment env;
  // TERMINFO is used as it stands, while the home folder has ".terminfo" appended. These folders
  // need not exist, since the list is built without looking at the disk.
  env.terminfo = "/tmp/first";
  env.home = "/home/someone";
  EXPECT_EQ(terminfo_search_folders(env),
            (std::vector<fs::path>{"/tmp/first", "/home/someone/.terminfo", "/etc/terminfo", "/lib/terminfo",
                                   "/usr/share/terminfo", "/boot/system/data/terminfo"}));
  env.terminfo.reset();
  env.home.reset();
  EXPECT_EQ(terminfo_search_folders(env), (std::vector<fs::path>{"/etc/terminfo", "/lib/terminfo",
                                                                 "/usr/share/terminfo", "/boot/system/data/terminfo"}));
}

TEST_F(TerminfoSearch, TerminfoDirsReplacesTheDefaultsAndEmptyPartsMeanTheSystemFolder) {
  TerminfoEnvironment env;
  env.home = "/home/someone";
  // Splits into "/a", "", "/b" and "", so the system folder appears twice: repeats are kept. The
  // home folder set above is missing from the result, because TERMINFO_DIRS replaces it along with
  // the defaults.
  env.terminfo_dirs = "/a::/b:";
  EXPECT_EQ(terminfo_search_folders(env),
            (std::vector<fs::path>{"/a", "/usr/share/terminfo", "/b", "/usr/share/terminfo"}));
  // Set but empty counts as one empty part, unlike an unset variable, which brings back the
  // default list.
  env.terminfo_dirs = "";
  EXPECT_EQ(terminfo_search_folders(env), (std::vector<fs::path>{"/usr/share/terminfo"}));
}

TEST_F(TerminfoSearch, FirstFolderHoldingTheEntryWins) {
  const std::string term = "golden-colour-probe";
  // Entries are filed in a subfolder named after the first character of the terminal, here "g". No
  // variable in this test names dir1 or dir2, so their entries must never win.
  install(folder("info") / "g" / term, "from-terminfo");
  install(folder("dir1") / "g" / term, "from-dir1");
  install(folder("dir2") / "g" / term, "from-dir2");
  install(folder("home") / ".terminfo" / "g" / term, "from-home");

  TerminfoEnvironment env;
  env.term = term;
  env.home = folder("home");
  env.terminfo = folder("info").string();
  EXPECT_EQ(found_name(env), "from-terminfo");
  // Without TERMINFO (and TERMINFO_DIRS) the home folder's .terminfo comes first.
  env.terminfo.reset();
  EXPECT_EQ(found_name(env), "from-home");
  // TERMINFO names a folder that does not hold the entry: the search goes on.
  env.terminfo = folder("dir2").string() + "-not-there";
  EXPECT_EQ(found_name(env), "from-home");
}

TEST_F(TerminfoSearch, TerminfoDirsComesAfterTerminfoAndInItsOwnOrder) {
  if (!kTerminfoDirsCanNameTestFolders) GTEST_SKIP() << kTerminfoDirsSkipReason;
  const std::string term = "golden-colour-probe";
  install(folder("info") / "g" / term, "from-terminfo");
  install(folder("dir1") / "g" / term, "from-dir1");
  install(folder("dir2") / "g" / term, "from-dir2");
  install(folder("home") / ".terminfo" / "g" / term, "from-home");

  TerminfoEnvironment env;
  env.term = term;
  env.home = folder("home");
  env.terminfo = folder("info").string();
  // The missing folder comes first to show that the search passes over it and goes on to dir1.
  env.terminfo_dirs = folder("missing").string() + ":" + folder("dir1").string() + ":" + folder("dir2").string();
  EXPECT_EQ(found_name(env), "from-terminfo");
  env.terminfo.reset();
  // The home folder holds the entry too, but it is no longer searched once TERMINFO_DIRS is set.
  EXPECT_EQ(found_name(env), "from-dir1");
  env.terminfo_dirs = folder("dir2").string() + ":" + folder("dir1").string();
  EXPECT_EQ(found_name(env), "from-dir2");
}

TEST_F(TerminfoSearch, EmptyTerminfoDirsPartFindsTheSystemDatabase) {
  if (!kTerminfoDirsCanNameTestFolders) GTEST_SKIP() << kTerminfoDirsSkipReason;
  // Any entry filed under its first letter in the system folder will do.
  std::optional<fs::path> system_entry;
  std::error_code error;
  for (const auto& item : fs::recursive_directory_iterator("/usr/share/terminfo", error)) {
    const std::string term = item.path().filename().string();
    // Takes only entries under a one-letter folder, because the paths expected below are built
    // from that form.
    if (item.is_regular_file() && item.path().parent_path().filename() == term.substr(0, 1)) {
      system_entry = item.path();
      break;
    }
  }
  if (!system_entry) GTEST_SKIP() << "no entry under /usr/share/terminfo";
  const std::string term = system_entry->filename().string();
  install(folder("late") / term.substr(0, 1) / term, "from-late");
  TerminfoEnvironment env;
  env.term = term;
  // The double colon puts the system folder between the two, so it must win over "late". The
  // trailing colon further down puts it last, and then "late" wins.
  env.terminfo_dirs = folder("empty").string() + "::" + folder("late").string();
  fs::create_directories(folder("empty"));
  // Compares paths instead of names, since the system entry carries no marker.
  EXPECT_EQ(find_terminfo_file(env), *system_entry);
  env.terminfo_dirs = folder("empty").string() + ":" + folder("late").string() + ":";
  EXPECT_EQ(find_terminfo_file(env), folder("late") / term.substr(0, 1) / term);
}

TEST_F(TerminfoSearch, BothFileNameFormsAndTheirOrder) {
  TerminfoEnvironment env;
  env.terminfo = folder("db").string();
  env.home = folder("home");

  env.term = "xterm-probe";
  // 78 is the hexadecimal code of "x". This form is installed alone first, because once the letter
  // form exists it takes precedence and would hide whether the other is found at all.
  install(folder("db") / "78" / "xterm-probe", "hex-form");
  EXPECT_EQ(found_name(env), "hex-form");
  install(folder("db") / "x" / "xterm-probe", "letter-form");
  EXPECT_EQ(found_name(env), "letter-form");

  // Upper case and non-ASCII first characters: the code without leading zeros, in lower case.
  env.term = "Zed";
  install(folder("db") / "5a" / "Zed", "upper");
  EXPECT_EQ(found_name(env), "upper");
  // The file is named from UTF-8 like TERM (a narrow path on Windows is in the ANSI code page).
  env.term = "\xc3\xa9tude";
  install(folder("db") / "e9" / std::u8string(u8"\u00e9tude"), "accented");
  EXPECT_EQ(found_name(env), "accented");

  // A folder level that holds the entry but is not the first one searched still wins
  // over a later folder with the other name form.
  env.term = "probe2";
  // 70 is the code of "p". Both name forms are tried in one folder before the search moves to the
  // next.
  install(folder("db") / "70" / "probe2", "first-folder-hex");
  install(folder("home") / ".terminfo" / "p" / "probe2", "second-folder-letter");
  EXPECT_EQ(found_name(env), "first-folder-hex");
}

TEST_F(TerminfoSearch, NotFoundAndUnreadable) {
  TerminfoEnvironment env;
  // Both variables name the same folder, which keeps the system database out of the search.
  env.terminfo = folder("db").string();
  env.terminfo_dirs = folder("db").string();
  env.term = "golden-nowhere";
  fs::create_directories(folder("db"));
  EXPECT_EQ(find_terminal_entry(env).error(), "terminfo file not found");
  env.term = "";
  EXPECT_EQ(find_terminal_entry(env).error(), "terminfo file not found");
  env.term.reset();
  EXPECT_FALSE(find_terminal_entry(env));

  env.term = "broken";
  // These two bytes are the valid magic 0432 with nothing after it, so reading stops inside the
  // header.
  write_file(folder("db") / "b" / "broken", "\x1a\x01");
  EXPECT_EQ(find_terminal_entry(env).error(), "failed to fill whole buffer");
  // 22 bytes are enough for the 12-byte header, so this time the magic itself is judged: 34 12 is
  // 0x1234, or 11064 in octal. The count constructor is needed because a literal would end at its
  // first zero byte.
  write_file(folder("db") / "b" / "broken", std::string("\x34\x12") + std::string(20, '\0'));
  EXPECT_EQ(find_terminal_entry(env).error(), "invalid magic number, found 11064");
}

// TERM becomes part of a path; names that would climb out of the search folders
// are not looked up at all, even when the file they point to exists.
TEST_F(TerminfoSearch, NamesThatLeaveTheFolderAreNotFound) {
  TerminfoEnvironment env;
  env.terminfo = folder("db").string();
  env.terminfo_dirs = folder("db").string();
  // Both files are real entries placed where a plain join would lead: "../x" would go through the
  // subfolder ".", and "a/b" through "a". A search that merely failed to find a file could not
  // pass these two cases.
  install(folder("x"), "escaped-parent");                  // db/./../x
  install(folder("db") / "a" / "a" / "b", "escaped-sub");  // db/a/a/b
  // The backslash and drive-letter names are refused on every platform, not just on Windows, where
  // they have a meaning in paths.
  for (const char* term : {"../x", "a/b", ".", "..", "..\\x", "c:x", "x\\..\\..\\y"}) {
    env.term = term;
    EXPECT_EQ(find_terminfo_file(env), std::nullopt) << term;
    auto entry = find_terminal_entry(env);
    // The message is built only when the assertion fails, which is when entry holds a value and
    // names may be read.
    ASSERT_FALSE(entry) << term << " found " << entry->names.front();
    EXPECT_EQ(entry.error(), "terminfo file not found") << term;
  }
}

}  // namespace
}  // namespace golden
