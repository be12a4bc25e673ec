/*
 * Checks DwarfLineTable against line tables assembled byte by byte, so no compiler or object file
 * is involved. Bytes appends encoded values, unit puts the lengths and version in front of a
 * header and program, and version4_unit and version5_unit each build a known table. The tests join
 * such units into one section, parse it and look addresses up, then repeat this with an unknown
 * version in front and with cut or altered bytes.
 */
#include "platform/dwarf_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace golden {
namespace {

// Little-endian bytes of a hand-written line table.
struct Bytes {
  std::string data;
  Bytes& u8(std::uint8_t v) {
    data += static_cast<char>(v);
    return *this;
  }
  Bytes& fixed(std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& uleb(std::uint64_t v) {
    do {
      std::uint8_t byte = v & 0x7f;
      v >>= 7;
      if (v != 0) byte |= 0x80;
      u8(byte);
    } while (v != 0);
    return *this;
  }
  Bytes& sleb(std::int64_t v) {
    for (;;) {
      std::uint8_t byte = v & 0x7f;
      v >>= 7;
      // The last byte's bit 0x40 must agree with the sign, because the reader extends the sign
      // from it. 98 is 0x62, which has that bit set, so it becomes 0xE2 0x00; a lone 0x62 would
      // read back as -30.
      const bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
      if (!done) byte |= 0x80;
      u8(byte);
      if (done) return *this;
    }
  }
  Bytes& str(const std::string& s) {
    data += s;
    data += '\0';
    return *this;
  }
  Bytes& raw(const std::string& s) {
    data += s;
    return *this;
  }
};

constexpr int kLineBase = -5;
constexpr int kLineRange = 14;
constexpr int kOpcodeBase = 13;

// The second byte, maximum operations per instruction, is read only from version 4 on, so these
// fields do not fit an older unit. The twelve lengths cover opcodes 1 to kOpcodeBase - 1 and must
// change with it.
Bytes standard_header_fields() {
  Bytes b;
  b.u8(1).u8(1).u8(1).u8(static_cast<std::uint8_t>(kLineBase)).u8(kLineRange).u8(kOpcodeBase);
  for (int length : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) b.u8(static_cast<std::uint8_t>(length));
  return b;
}

Bytes set_address(std::uint64_t address) { return Bytes().u8(0).uleb(9).u8(2).fixed(address, 8); }
Bytes end_sequence() { return Bytes().u8(0).uleb(1).u8(1); }
std::uint8_t special(int address_advance, int line_advance) {
  // special(4, 2) is 4 * 14 + 7 + 13 = 76; the reader takes 63 / 14 = 4 and 63 % 14 - 5 = 2 back
  // out. A line advance outside -5 to 8 would spill into the address part.
  return static_cast<std::uint8_t>(address_advance * kLineRange + (line_advance - kLineBase) + kOpcodeBase);
}

// Wraps a header (after header_length) and a program into a 32-bit unit.
std::string unit(int version, const std::string& header_rest, const std::string& program) {
  Bytes after_length;
  after_length.fixed(static_cast<std::uint64_t>(version), 2);
  if (version >= 5) after_length.u8(8).u8(0);
  // The header length covers header_rest alone, which makes the program start right behind it.
  after_length.fixed(header_rest.size(), 4).raw(header_rest).raw(program);
  return Bytes().fixed(after_length.data.size(), 4).raw(after_length.data).data;
}

std::string version4_unit() {
  Bytes header = standard_header_fields();
  header.str("/inc").str("");                      // include directories
  header.str("a.c").uleb(1).uleb(0).uleb(0);       // file 1, in /inc
  header.str("/abs/b.c").uleb(0).uleb(0).uleb(0);  // file 2, absolute
  header.str("");
  Bytes program;
  program.raw(set_address(0x401000).data).u8(5).uleb(3).u8(1);  // column 3, row at line 1
  program.u8(3).sleb(9).u8(2).uleb(0x10).u8(4).uleb(2).u8(1);   // line 10, +16, file 2
  program.u8(special(4, 2));                                    // +4, line 12
  program.u8(2).uleb(4).raw(end_sequence().data);               // ends at 0x401018
  // Code the linker dropped is left at address 0; it must not be found.
  program.raw(set_address(0).data).u8(3).sleb(98).u8(1).u8(2).uleb(0x20).raw(end_sequence().data);
  return unit(4, header.data, program.data);
}

// The explicit length keeps the embedded zeros. "sub" starts at offset 6, after "/comp" and its
// zero.
const std::string kLineStrings = std::string("/comp\0sub\0", 10);

std::string version5_unit() {
  Bytes header = standard_header_fields();
  header.u8(1).uleb(1).uleb(0x1f);                     // directories: path as line_strp
  header.uleb(2).fixed(0, 4).fixed(6, 4);              // "/comp", "sub"
  header.u8(2).uleb(1).uleb(0x08).uleb(2).uleb(0x0f);  // files: path string, directory udata
  header.uleb(2).str("main.c").uleb(0).str("x.h").uleb(1);
  Bytes program;
  // Version 5 numbers files from 0 but the file register starts at 1, so main.c must be selected
  // explicitly.
  program.raw(set_address(0x500000).data).u8(4).uleb(0).u8(3).sleb(4).u8(1);  // main.c:5
  program.u8(2).uleb(8).u8(4).uleb(1).u8(5).uleb(9).u8(1);                    // x.h:5:9 at +8
  program.u8(2).uleb(2).raw(end_sequence().data);
  return unit(5, header.data, program.data);
}

// The result only views `debug_line`, which must outlive the parse; the finished table owns its
// paths.
DwarfSections sections_for(const std::string& debug_line) { return DwarfSections{debug_line, kLineStrings, {}}; }

TEST(DwarfLineTable, ReadsVersion4And5Units) {
  const std::string section = version4_unit() + version5_unit();
  const DwarfLineTable table = DwarfLineTable::parse(sections_for(section));

  struct Lookup {
    std::uint64_t address;
    std::optional<std::string> file;
    std::uint32_t line;
    std::uint32_t column;
  };
  // An address between rows belongs to the row below it: 0x40100f still gives the one at 0x401000.
  const std::vector<Lookup> lookups = {
      {0x400fff, std::nullopt, 0, 0},   {0x401000, "/inc/a.c", 1, 3},      {0x40100f, "/inc/a.c", 1, 3},
      {0x401010, "/abs/b.c", 10, 3},    {0x401014, "/abs/b.c", 12, 3},     {0x401017, "/abs/b.c", 12, 3},
      {0x401018, std::nullopt, 0, 0},  // the end of the sequence
      {0x10, std::nullopt, 0, 0},      // discarded code
      {0x500000, "/comp/main.c", 5, 0}, {0x500008, "/comp/sub/x.h", 5, 9}, {0x500009, "/comp/sub/x.h", 5, 9},
      {0x50000a, std::nullopt, 0, 0},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.address);
    const auto found = table.lookup(lookup.address);
    if (!lookup.file) {
      // The message is evaluated only on failure, when `found` does hold a value.
      EXPECT_FALSE(found.has_value()) << found->file << ":" << found->line;
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->file, *lookup.file);
    EXPECT_EQ(found->line, lookup.line);
    EXPECT_EQ(found->column, lookup.column);
  }
}

TEST(DwarfLineTable, UnreadableUnitIsSkippedAndTheNextStillRead) {
  // A unit of an unknown version, then a good one.
  const std::string bad = Bytes().fixed(6, 4).fixed(9, 2).fixed(0, 4).data;
  // The bad unit states a length of 6, so the next one is found at offset 4 + 6 = 10.
  const DwarfLineTable table = DwarfLineTable::parse(sections_for(bad + version5_unit()));
  ASSERT_TRUE(table.lookup(0x500000).has_value());
  EXPECT_EQ(table.lookup(0x500000)->file, "/comp/main.c");
}

TEST(DwarfLineTable, TruncatedOrCorruptBytesNeverCrash) {
  const std::string good = version4_unit() + version5_unit();
  // Nothing is expected of the lookups here; the loop passes by finishing.
  for (std::size_t length = 0; length <= good.size(); ++length) {
    const std::string cut = good.substr(0, length);
    const DwarfLineTable table = DwarfLineTable::parse(sections_for(cut));
    (void)table.lookup(0x401010);
  }
  // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string corrupt = good;
    for (int flips = 0; flips < 4; ++flips) {
      corrupt[random() % corrupt.size()] = static_cast<char>(random());
    }
    const DwarfLineTable table =
        DwarfLineTable::parse(DwarfSections{corrupt, kLineStrings.substr(0, random() % 11), {}});
    (void)table.lookup(0x401010);
    (void)table.lookup(0x500008);
  }
  EXPECT_EQ(DwarfLineTable::parse(DwarfSections{}).row_count(), 0u);
}

}  // namespace
}  // namespace golden
