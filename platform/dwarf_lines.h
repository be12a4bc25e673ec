// Source positions from a DWARF line table (.debug_line, versions 2 to 5), read
// from the section bytes alone so that any object format carrying DWARF can use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace golden {

struct DwarfSections {
  std::string_view debug_line;
  std::string_view debug_line_str;  // DW_FORM_line_strp targets (version 5)
  std::string_view debug_str;       // DW_FORM_strp targets
};

struct SourcePosition {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;  // 0 when unknown
};

class DwarfLineTable {
 public:
  // Reads every unit it can; a unit it cannot read is skipped, never trusted.
  static DwarfLineTable parse(const DwarfSections& sections);

  // The position of the instruction at `address` (in the addresses the table
  // uses, i.e. before any load bias), or nothing.
  std::optional<SourcePosition> lookup(std::uint64_t address) const;

  std::size_t row_count() const { return rows_.size(); }

  struct Row {
    std::uint64_t address = 0;
    std::uint32_t file = 0;  // index into files_
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool end_sequence = false;
  };

 private:
  std::vector<Row> rows_;
  std::vector<std::string> files_;
};

}  // namespace golden
