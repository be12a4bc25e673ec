#include "platform/dwarf_lines.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace golden {

namespace {

// Limits that keep a corrupt or hostile table from exhausting memory.
constexpr std::size_t kMaxRows = 64u * 1024 * 1024;
constexpr std::size_t kMaxFilesPerUnit = 1u << 20;

// Reads little-endian values; every read is bounds-checked, and a failed read
// leaves the reader failed so that the caller can give the unit up.
class Reader {
 public:
  Reader(std::string_view data, std::size_t at = 0) : data_(data), at_(at) {
    if (at_ > data_.size()) failed_ = true;
  }

  bool failed() const { return failed_; }
  std::size_t offset() const { return at_; }
  bool at_end() const { return failed_ || at_ >= data_.size(); }

  std::uint64_t fixed(std::size_t bytes) {
    if (!need(bytes)) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
    }
    at_ += bytes;
    return value;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(fixed(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(fixed(2)); }

  std::uint64_t uleb() {
    std::uint64_t value = 0;
    unsigned shift = 0;
    while (need(1)) {
      const auto byte = static_cast<unsigned char>(data_[at_++]);
      if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      shift += 7;
      if ((byte & 0x80) == 0) return value;
    }
    return 0;
  }
  std::int64_t sleb() {
    std::int64_t value = 0;
    unsigned shift = 0;
    while (need(1)) {
      const auto byte = static_cast<unsigned char>(data_[at_++]);
      if (shift < 64) value |= static_cast<std::int64_t>(static_cast<std::uint64_t>(byte & 0x7f) << shift);
      shift += 7;
      if ((byte & 0x80) == 0) {
        if (shift < 64 && (byte & 0x40) != 0) value |= -(static_cast<std::int64_t>(1) << shift);
        return value;
      }
    }
    return 0;
  }
  std::string_view cstring() {
    if (failed_) return {};
    const std::size_t end = data_.find('\0', at_);
    if (end == std::string_view::npos) {
      failed_ = true;
      return {};
    }
    std::string_view text = data_.substr(at_, end - at_);
    at_ = end + 1;
    return text;
  }
  void skip(std::uint64_t bytes) {
    if (need(bytes)) at_ += static_cast<std::size_t>(bytes);
  }
  void fail() { failed_ = true; }

 private:
  bool need(std::uint64_t bytes) {
    if (failed_ || bytes > data_.size() - at_) {
      failed_ = true;
      return false;
    }
    return true;
  }

  std::string_view data_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

std::string_view string_at(std::string_view section, std::uint64_t offset) {
  if (offset >= section.size()) return {};
  Reader reader(section, static_cast<std::size_t>(offset));
  std::string_view text = reader.cstring();
  return reader.failed() ? std::string_view{} : text;
}

bool is_absolute(std::string_view path) {
  return path.starts_with('/') || path.starts_with('\\') || (path.size() >= 2 && path[1] == ':');
}

std::string join_path(std::string_view directory, std::string_view name) {
  if (directory.empty() || is_absolute(name)) return std::string(name);
  std::string joined(directory);
  if (!joined.ends_with('/') && !joined.ends_with('\\')) joined += '/';
  joined += name;
  return joined;
}

// DWARF 5 forms that can appear in the directory and file tables.
enum : std::uint64_t {
  kFormBlock = 0x09,
  kFormData1 = 0x0b,
  kFormData2 = 0x05,
  kFormData4 = 0x06,
  kFormData8 = 0x07,
  kFormData16 = 0x1e,
  kFormString = 0x08,
  kFormStrp = 0x0e,
  kFormUdata = 0x0f,
  kFormLineStrp = 0x1f,
  kFormStrx = 0x1a,
  kFormStrx1 = 0x25,
  kFormStrx2 = 0x26,
  kFormStrx3 = 0x27,
  kFormStrx4 = 0x28,
};

enum : std::uint64_t { kContentPath = 1, kContentDirectoryIndex = 2 };

struct FormValue {
  std::uint64_t number = 0;
  std::string_view text;
};

// Reads one attribute value; false when the form is one this reader cannot skip.
bool read_form(Reader& reader, std::uint64_t form, std::size_t offset_size, const DwarfSections& sections,
               FormValue& value) {
  switch (form) {
    case kFormString: value.text = reader.cstring(); return true;
    case kFormLineStrp: value.text = string_at(sections.debug_line_str, reader.fixed(offset_size)); return true;
    case kFormStrp: value.text = string_at(sections.debug_str, reader.fixed(offset_size)); return true;
    case kFormUdata: value.number = reader.uleb(); return true;
    case kFormData1: value.number = reader.fixed(1); return true;
    case kFormData2: value.number = reader.fixed(2); return true;
    case kFormData4: value.number = reader.fixed(4); return true;
    case kFormData8: value.number = reader.fixed(8); return true;
    case kFormData16: reader.skip(16); return true;
    case kFormBlock: reader.skip(reader.uleb()); return true;
    // String-offset forms need .debug_str_offsets and the unit's base; the name is
    // lost but the table stays readable.
    case kFormStrx: reader.uleb(); return true;
    case kFormStrx1: reader.skip(1); return true;
    case kFormStrx2: reader.skip(2); return true;
    case kFormStrx3: reader.skip(3); return true;
    case kFormStrx4: reader.skip(4); return true;
    default: return false;
  }
}

struct EntryFormat {
  std::uint64_t content = 0;
  std::uint64_t form = 0;
};

// A DWARF 5 directory or file table: for each entry its path and directory index.
bool read_entry_table(Reader& reader, std::size_t offset_size, const DwarfSections& sections,
                      std::vector<std::pair<std::string_view, std::uint64_t>>& entries) {
  const std::uint8_t format_count = reader.u8();
  std::vector<EntryFormat> formats;
  for (std::uint8_t i = 0; i < format_count && !reader.failed(); ++i) {
    EntryFormat format;
    format.content = reader.uleb();
    format.form = reader.uleb();
    formats.push_back(format);
  }
  const std::uint64_t count = reader.uleb();
  if (reader.failed() || count > kMaxFilesPerUnit) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string_view path;
    std::uint64_t directory = 0;
    for (const auto& format : formats) {
      FormValue value;
      if (!read_form(reader, format.form, offset_size, sections, value)) return false;
      if (format.content == kContentPath) path = value.text;
      if (format.content == kContentDirectoryIndex) directory = value.number;
    }
    if (reader.failed()) return false;
    entries.emplace_back(path, directory);
  }
  return true;
}

class TableBuilder {
 public:
  std::vector<DwarfLineTable::Row> rows;
  std::vector<std::string> files;

  std::uint32_t intern(std::string path) {
    auto found = index_.find(path);
    if (found != index_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(files.size());
    index_.emplace(path, id);
    files.push_back(std::move(path));
    return id;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> index_;
};

constexpr std::uint32_t kNoFile = 0xffffffffu;

// What a unit's header says about how its line program is encoded.
struct ProgramHeader {
  std::uint16_t version = 0;
  std::uint8_t address_size = 8;
  std::size_t program_start = 0;
  std::uint8_t min_instruction_length = 0;
  std::int8_t line_base = 0;
  std::uint8_t line_range = 0;
  std::uint8_t opcode_base = 0;
  // Operand counts of the standard opcodes, indexed by opcode.
  std::vector<std::uint8_t> standard_lengths;
};

// Reads the header up to the file tables; nothing for a version this reader does
// not know or a header that does not fit in the unit.
std::optional<ProgramHeader> read_program_header(Reader& unit, std::size_t unit_end, std::size_t offset_size) {
  ProgramHeader header;
  header.version = unit.u16();
  if (header.version < 2 || header.version > 5) return std::nullopt;
  if (header.version >= 5) {
    header.address_size = unit.u8();
    unit.u8();  // segment selector size
  }
  const std::uint64_t header_length = unit.fixed(offset_size);
  if (unit.failed() || header_length > unit_end - unit.offset()) return std::nullopt;
  header.program_start = unit.offset() + static_cast<std::size_t>(header_length);

  header.min_instruction_length = unit.u8();
  if (header.version >= 4) unit.u8();  // maximum operations per instruction: VLIW only
  unit.u8();                           // default is_stmt: the table keeps no such flag
  header.line_base = static_cast<std::int8_t>(unit.u8());
  header.line_range = unit.u8();
  header.opcode_base = unit.u8();
  if (unit.failed() || header.line_range == 0 || header.opcode_base == 0) return std::nullopt;
  header.standard_lengths.assign(header.opcode_base, 0);
  for (std::uint8_t i = 1; i < header.opcode_base; ++i) header.standard_lengths[i] = unit.u8();
  return header;
}

// DWARF 5 directory and file tables; the file numbers of the unit, mapped to the
// table's interned paths. False when a table cannot be read.
bool read_files_v5(Reader& unit, std::size_t offset_size, const DwarfSections& sections, TableBuilder& table,
                   std::vector<std::uint32_t>& file_ids) {
  std::vector<std::pair<std::string_view, std::uint64_t>> directory_entries;
  std::vector<std::pair<std::string_view, std::uint64_t>> file_entries;
  if (!read_entry_table(unit, offset_size, sections, directory_entries)) return false;
  if (!read_entry_table(unit, offset_size, sections, file_entries)) return false;
  std::vector<std::string> directories;
  for (const auto& [path, unused] : directory_entries) {
    // Directory 0 is the compilation directory; the others may be relative to it.
    if (directories.empty() || is_absolute(path)) {
      directories.emplace_back(path);
    } else {
      directories.push_back(join_path(directories.front(), path));
    }
  }
  for (const auto& [path, directory] : file_entries) {
    const std::string_view base = directory < directories.size() ? std::string_view(directories[directory]) : "";
    file_ids.push_back(table.intern(join_path(base, path)));
  }
  return true;
}

// Versions 2 to 4 number files from 1 and leave directory 0 (the compilation
// directory) out of the table; such paths stay relative. The lists end at an
// empty entry; a read failure is left in `unit` for the caller.
void read_files_before_v5(Reader& unit, TableBuilder& table, std::vector<std::uint32_t>& file_ids) {
  std::vector<std::string> directories;
  directories.emplace_back();
  for (;;) {
    std::string_view directory = unit.cstring();
    if (unit.failed() || directory.empty()) break;
    directories.emplace_back(directory);
  }
  file_ids.push_back(kNoFile);
  for (;;) {
    std::string_view name = unit.cstring();
    if (unit.failed() || name.empty() || file_ids.size() > kMaxFilesPerUnit) break;
    const std::uint64_t directory = unit.uleb();
    unit.uleb();  // modification time
    unit.uleb();  // length
    const std::string_view base = directory < directories.size() ? std::string_view(directories[directory]) : "";
    file_ids.push_back(table.intern(join_path(base, name)));
  }
}

// Runs the unit's line program from the header's start to the unit's end and
// adds the rows of each finished sequence to the table.
void run_line_program(std::string_view section, std::size_t unit_end, const ProgramHeader& header,
                      const std::vector<std::uint32_t>& file_ids, TableBuilder& table) {
  Reader program(section.substr(0, unit_end), header.program_start);
  struct State {
    std::uint64_t address = 0;
    std::uint64_t file = 1;
    std::int64_t line = 1;
    std::uint64_t column = 0;
  } state;
  std::vector<DwarfLineTable::Row> sequence;
  auto emit = [&](bool end_sequence) {
    DwarfLineTable::Row row;
    row.address = state.address;
    row.file = state.file < file_ids.size() ? file_ids[state.file] : kNoFile;
    row.line = state.line > 0 && state.line <= 0xffffffff ? static_cast<std::uint32_t>(state.line) : 0;
    row.column = state.column <= 0xffffffff ? static_cast<std::uint32_t>(state.column) : 0;
    row.end_sequence = end_sequence;
    sequence.push_back(row);
  };
  auto finish_sequence = [&] {
    // Sequences of code the linker discarded are left at address 0 (or at a
    // tombstone value) and would shadow real code.
    const bool discarded =
        sequence.empty() || sequence.front().address == 0 || sequence.front().address >= 0xfffffffffffffffeull;
    if (!discarded && table.rows.size() + sequence.size() <= kMaxRows) {
      table.rows.insert(table.rows.end(), sequence.begin(), sequence.end());
    }
    sequence.clear();
    state = State{};
  };

  const std::uint8_t opcode_base = header.opcode_base;
  const std::uint8_t line_range = header.line_range;
  const std::uint8_t min_instruction_length = header.min_instruction_length;
  while (!program.at_end()) {
    const std::uint8_t opcode = program.u8();
    if (opcode >= opcode_base) {
      const unsigned adjusted = opcode - opcode_base;
      state.address += static_cast<std::uint64_t>(adjusted / line_range) * min_instruction_length;
      state.line += header.line_base + static_cast<int>(adjusted % line_range);
      emit(false);
      continue;
    }
    switch (opcode) {
      case 0: {  // extended
        const std::uint64_t length = program.uleb();
        if (program.failed() || length == 0) break;
        if (length > unit_end - program.offset()) {
          program.fail();
          break;
        }
        const std::size_t next = program.offset() + static_cast<std::size_t>(length);
        const std::uint8_t sub = program.u8();
        if (sub == 1) {
          emit(true);
          finish_sequence();
        } else if (sub == 2) {
          const std::uint64_t size = length - 1;
          state.address = program.fixed(size <= 8 ? static_cast<std::size_t>(size) : header.address_size);
        }
        if (!program.failed()) program = Reader(section.substr(0, unit_end), next);
        break;
      }
      case 1:  // copy
        emit(false);
        break;
      case 2:  // advance_pc
        state.address += program.uleb() * min_instruction_length;
        break;
      case 3:  // advance_line
        state.line += program.sleb();
        break;
      case 4:  // set_file
        state.file = program.uleb();
        break;
      case 5:  // set_column
        state.column = program.uleb();
        break;
      case 8:  // const_add_pc
        state.address += static_cast<std::uint64_t>((255 - opcode_base) / line_range) * min_instruction_length;
        break;
      case 9:  // fixed_advance_pc
        state.address += program.u16();
        break;
      default:  // negate_stmt, basic_block, prologue/epilogue marks, isa, and unknown ones
        for (std::uint8_t i = 0; i < header.standard_lengths[opcode]; ++i) program.uleb();
        break;
    }
  }
}

// Reads one unit starting at `start`; returns the offset of the next.
// A unit that cannot be read adds nothing.
std::size_t parse_unit(std::string_view section, std::size_t start, const DwarfSections& sections,
                       TableBuilder& table) {
  Reader reader(section, start);
  std::uint64_t unit_length = reader.fixed(4);
  std::size_t offset_size = 4;
  if (unit_length == 0xffffffffu) {
    unit_length = reader.fixed(8);
    offset_size = 8;
  }
  if (reader.failed() || unit_length > section.size() - reader.offset()) return section.size();
  const std::size_t unit_end = reader.offset() + static_cast<std::size_t>(unit_length);
  // The unit's bytes alone, so that no read can run into the next unit.
  Reader unit(section.substr(0, unit_end), reader.offset());

  const std::optional<ProgramHeader> header = read_program_header(unit, unit_end, offset_size);
  if (!header) return unit_end;
  std::vector<std::uint32_t> file_ids;
  if (header->version >= 5) {
    if (!read_files_v5(unit, offset_size, sections, table, file_ids)) return unit_end;
  } else {
    read_files_before_v5(unit, table, file_ids);
  }
  if (unit.failed()) return unit_end;

  run_line_program(section, unit_end, *header, file_ids, table);
  return unit_end;
}

}  // namespace

DwarfLineTable DwarfLineTable::parse(const DwarfSections& sections) {
  TableBuilder builder;
  std::size_t offset = 0;
  while (offset < sections.debug_line.size()) {
    const std::size_t next = parse_unit(sections.debug_line, offset, sections, builder);
    if (next <= offset) break;
    offset = next;
  }
  // At one address an end of sequence sorts before the start of the next one,
  // so that a lookup there finds the start.
  std::stable_sort(builder.rows.begin(), builder.rows.end(), [](const Row& a, const Row& b) {
    if (a.address != b.address) return a.address < b.address;
    return a.end_sequence && !b.end_sequence;
  });
  DwarfLineTable table;
  table.rows_ = std::move(builder.rows);
  table.files_ = std::move(builder.files);
  return table;
}

std::optional<SourcePosition> DwarfLineTable::lookup(std::uint64_t address) const {
  auto after = std::upper_bound(rows_.begin(), rows_.end(), address,
                                [](std::uint64_t value, const Row& row) { return value < row.address; });
  if (after == rows_.begin()) return std::nullopt;
  const Row& row = *std::prev(after);
  if (row.end_sequence || row.line == 0 || row.file >= files_.size()) return std::nullopt;
  return SourcePosition{files_[row.file], row.line, row.column};
}

}  // namespace golden
