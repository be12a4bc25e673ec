// Stack traces with symbol names and source positions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace golden {

struct BacktraceSymbol {
  std::string name;  // demangled; empty when unknown
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
};

struct BacktraceFrame {
  std::uintptr_t address = 0;
  // Innermost first; several for inlined calls; empty when nothing is known.
  std::vector<BacktraceSymbol> symbols;
};

// Captures the calling thread's stack, innermost frame first, skipping `skip` frames
// of the caller, at most `limit` frames, with symbols resolved.
std::vector<BacktraceFrame> capture_backtrace(int skip, int limit);

}  // namespace golden
