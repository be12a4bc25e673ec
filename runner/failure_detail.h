// The machinery behind the failure reports, shared by the files that write them
// (failure.cpp, backtrace_print.cpp, fatal_endings.cpp, crash_hook.cpp) and by
// their tests; nothing else includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backtrace.h"
#include "runner/failure.h"

namespace golden {

namespace detail {

// The header and message of a report as written: one piece when the report fits
// the 512-byte buffer (a single write), else the pieces written one after another.
std::vector<std::string> failure_report_pieces(std::string_view thread_name, std::uint64_t thread_number,
                                               std::string_view message, const Location& where);

// The backtrace text for `frames` (innermost first), "stack backtrace:\n" first.
// `current_dir` is used by the short style to write "./relative" paths.
std::string format_backtrace(const std::vector<BacktraceFrame>& frames, BacktraceStyle style,
                             std::string_view current_dir);

// The short style's form of a demangled name: the parameter list and what follows
// it (qualifiers) are dropped, "ns::f(int) const" gives "ns::f".
std::string short_symbol_name(std::string_view demangled);

// The inner marker of a short backtrace: the runtime's own frames above it
// (report writing, stack capture) are hidden. run_between_backtrace_markers is
// the outer one.
void end_short_backtrace(void (*body)(void*), void* context);

// Marks the calling thread as writing its failure report while it lives; a
// failure raised meanwhile cannot be reported the ordinary way and ends the process.
class ReportScope {
 public:
  ReportScope() noexcept;
  ~ReportScope();
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;

 private:
  bool outer_;
};

// The text of an allocation failure: "memory allocation of <size> bytes failed\n",
// and on a repeated failure the line that says the backtrace is skipped.
std::string allocation_failure_text(std::size_t size, bool repeated);
// Reports a failed allocation of `size` bytes and ends the process.
[[noreturn]] void allocation_failed(std::size_t size) noexcept;

// Whether the crash hook is installed (install_crash_hook in runner/crash_hook.h).
bool crash_hook_installed() noexcept;
// The ending of a failure that cannot be contained: flushes the capture when the
// crash hook is installed, writes the report and the closing line, fast-fails.
[[noreturn]] void fail_without_unwinding(std::string_view message, const Location& where) noexcept;

}  // namespace detail

}  // namespace golden
