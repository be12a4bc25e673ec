// Compiled terminfo entries: finding and reading them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace golden {

struct TerminalEntry {
  std::vector<std::string> names;
  std::map<std::string, bool> booleans;
  std::map<std::string, std::int32_t> numbers;
  std::map<std::string, std::string> strings;
};

// The entry for TERM from the search folders, or the built-in one under mintty;
// the text of the failure otherwise (never shown to users).
std::expected<TerminalEntry, std::string> find_terminal_entry();
// The search itself, with the environment spelled out (for tests).
struct TerminfoEnvironment {
  std::optional<std::string> term;
  std::optional<std::string> terminfo;
  std::optional<std::string> terminfo_dirs;
  std::optional<std::filesystem::path> home;
  std::optional<std::string> msyscon;
};
std::expected<TerminalEntry, std::string> find_terminal_entry(const TerminfoEnvironment& env);

// The folders searched for an entry, in order, whether they exist or not.
std::vector<std::filesystem::path> terminfo_search_folders(const TerminfoEnvironment& env);
// The file holding TERM's entry under the search folders, when there is one.
// Names that could reach outside a folder ("..", "a/b") are never looked up.
std::optional<std::filesystem::path> find_terminfo_file(const TerminfoEnvironment& env);
// The entry MSYS and Cygwin terminals get when no file describes them.
TerminalEntry mintty_entry();

// Parses a compiled terminfo file (both magic numbers).
std::expected<TerminalEntry, std::string> parse_terminfo(std::string_view bytes);
// Reads and parses a file through an 8,192-byte buffer.
std::expected<TerminalEntry, std::string> read_terminfo_file(const std::filesystem::path& file);

}  // namespace golden
