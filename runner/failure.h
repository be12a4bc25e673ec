// Failure reports: what a failed check writes, and how the failure unwinds.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "runner/variable_names.h"

namespace golden {

struct Location {
  std::string file;  // as recorded by the build: relative to the project root, backslashes
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// The build records source paths relative to the project root with '/';
// reports show them with backslashes ("tests\golden_quorl.cpp") on every platform.
std::string recorded_path(std::string_view compiler_file_name);
Location make_location(const std::source_location& where);

namespace detail {
// Counts the Panic objects alive on the calling thread: while one exists the
// thread is failing, and a second failure there is reported with a full backtrace.
struct FailingMark {
  FailingMark() noexcept;
  FailingMark(const FailingMark&) noexcept;
  FailingMark& operator=(const FailingMark&) noexcept = default;
  ~FailingMark();
};
}  // namespace detail

// What unwinds out of a failed check. Deliberately not a std::exception, so that
// case code catching std::exception does not swallow a failed check.
struct Panic {
  std::string message;
  detail::FailingMark mark{};
};

// Writes the failure report, then throws Panic to the nearest containment point
// (a case worker, the end of another thread, or the process entry).
[[noreturn]] void panic(std::string message, const std::source_location& where);
[[noreturn]] void panic_at(std::string message, const Location& where);

// The report alone: "\nthread '<name>' (<id>) panicked at <file>:<line>:<column>:\n<message>\n"
// then the backtrace or the once-per-process note; into the thread's capture
// buffer when it has one, else unbuffered to standard error.
void write_failure_report(std::string_view message, const Location& where);
// The note after the first failure report of the process (with backtraces off):
// how to see a backtrace.
std::string backtrace_note();

// Thread identity shown in reports. Worker threads are named after their case:
// the name holds for the scope's lifetime, also when the thread unwinds, and the
// name before it comes back after.
class ThreadNameScope {
 public:
  explicit ThreadNameScope(std::string name);
  ~ThreadNameScope();
  ThreadNameScope(const ThreadNameScope&) = delete;
  ThreadNameScope& operator=(const ThreadNameScope&) = delete;

 private:
  std::string name_;
  const std::string* previous_;
};
// "main" for the process's main thread, the name when set, else nothing.
std::optional<std::string> current_thread_name();
// The OS identifier of the calling thread, or a process-unique counter from 1 when the OS gives 0.
std::uint64_t current_thread_number();
// The name for the stack-overflow notice: the thread's name, "main", or "<unknown>".
// Async-signal-safe.
const char* current_thread_label() noexcept;

enum class BacktraceStyle { Off, Short, Full };
// What GOLDEN_BACKTRACE asks for: off when unset or "0", full for "full", else short.
BacktraceStyle backtrace_style_of(const EnvValue& value);
// The style of this process's reports, as install_failure_runtime set it (off before).
BacktraceStyle backtrace_style();

// Runs a case function between the backtrace trimming markers, so that short
// backtraces end at the case function.
void run_between_backtrace_markers(void (*body)(void*), void* context);
// The same for a case function that takes nothing: declared cases call it themselves,
// so that none of the runner's call machinery stands between the marker and the case.
void run_between_backtrace_markers(void (*body)());

// Ends the process for an error of the runtime itself:
// "fatal runtime error: <reason>, aborting\n" on standard error, then fast_fail().
[[noreturn]] void fatal_runtime_error(std::string_view reason) noexcept;

// Sets the process up for failure reports: the calling thread is "main" from now
// on, an unwrap in the layers below fails through the failure report, a failure
// that reaches a function that cannot unwind is reported, and a stack overflow
// names its thread. A program calls it first thing on its main thread, before
// it starts threads (the entry does); a later call changes only the style.
void install_failure_runtime(BacktraceStyle style);

}  // namespace golden
