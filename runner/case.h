// Declaring cases. Each form declares the case function and, beside it, a
// function `<name>_case()` that gives the case's descriptor for a registry:
//
//   GOLDEN_TC(name) { ... }                          a plain case
//   GOLDEN_TC_SHOULD_PANIC(name) { ... }             passes only when its body fails
//   GOLDEN_TC_SHOULD_PANIC_WITH(name, "text") { ... } ... with a message containing "text"
//   GOLDEN_TC_IGNORE(name) { ... }                   skipped unless ignored cases are asked for
//   GOLDEN_TC_IGNORE_WITH(name, "reason") { ... }    the same, with a reason shown in reports
//   GOLDEN_BENCH(name, timer) { timer.iter(...); }   a benchmark; `timer` is a golden::Bencher&
//
// The descriptor's span is the position of the case name itself: the compiler
// gives the position of the macro name, and the name follows the macro's "(".
// Write the name directly after the parenthesis for the span to be exact.
#pragma once

#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "runner/bencher.h"
#include "runner/descriptor.h"
#include "runner/failure.h"

namespace golden::detail {

// Characters, not bytes: UTF-8 continuation bytes do not start a character.
constexpr std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

inline CaseDescriptor describe_case(std::string_view name, const std::source_location& where,
                                    std::string_view macro_prefix) {
  CaseDescriptor descriptor;
  descriptor.name = std::string(name);
  descriptor.source_path = recorded_path(where.file_name());
  descriptor.start_line = where.line();
  descriptor.start_col = where.column() + character_count(macro_prefix);
  descriptor.end_line = descriptor.start_line;
  descriptor.end_col = descriptor.start_col + character_count(name);
  descriptor.case_kind = CaseKind::Integration;
  return descriptor;
}

// The case function as the runner calls it. It wraps the body in the backtrace
// marker itself, so a short backtrace ends exactly at the case function.
struct CallCase {
  void (*body)();
  std::optional<std::string> operator()() const {
    run_between_backtrace_markers(body);
    return std::nullopt;
  }
};
struct CallBenchmarkOnce {
  void (*body)(Bencher&);
  std::optional<std::string> operator()() const {
    Bencher once(1);
    body(once);
    return std::nullopt;
  }
};

inline CaseDescriptor plain_case(std::string_view name, const std::source_location& where,
                                 std::string_view macro_prefix, void (*body)(), ShouldPanic should_panic, bool ignore,
                                 std::optional<std::string> ignore_message) {
  CaseDescriptor descriptor = describe_case(name, where, macro_prefix);
  descriptor.ignore = ignore;
  descriptor.ignore_message = std::move(ignore_message);
  descriptor.should_panic = std::move(should_panic);
  descriptor.function_kind = FunctionKind::StaticCase;
  descriptor.run = CallCase{body};
  return descriptor;
}

inline CaseDescriptor benchmark_case(std::string_view name, const std::source_location& where,
                                     std::string_view macro_prefix, void (*body)(Bencher&)) {
  CaseDescriptor descriptor = describe_case(name, where, macro_prefix);
  descriptor.function_kind = FunctionKind::StaticBenchmark;
  descriptor.bench = body;
  // The form the runner uses when a benchmark runs once as a plain case.
  descriptor.run = CallBenchmarkOnce{body};
  return descriptor;
}

}  // namespace golden::detail

#define GOLDEN_PLAIN_CASE_(name, prefix, should_panic, ignore, ignore_message)                                         \
  static void name();                                                                                                  \
  ::golden::CaseDescriptor name##_case() {                                                                             \
    return ::golden::detail::plain_case(#name, ::std::source_location::current(), prefix, &name, should_panic, ignore, \
                                        ignore_message);                                                               \
  }                                                                                                                    \
  static void name()

// The name's span starts after the macro's own spelling and its "(": a form
// that is spelled otherwise passes its spelling on.
#define GOLDEN_TC(name) GOLDEN_TC_SPELLED_(name, "GOLDEN_TC(")
#define GOLDEN_TC_SPELLED_(name, spelling) \
  GOLDEN_PLAIN_CASE_(name, spelling, ::golden::ShouldPanicNo{}, false, ::std::nullopt)
#define GOLDEN_TC_SHOULD_PANIC(name) \
  GOLDEN_PLAIN_CASE_(name, "GOLDEN_TC_SHOULD_PANIC(", ::golden::ShouldPanicYes{}, false, ::std::nullopt)
#define GOLDEN_TC_SHOULD_PANIC_WITH(name, text) \
  GOLDEN_PLAIN_CASE_(name, "GOLDEN_TC_SHOULD_PANIC_WITH(", ::golden::ShouldPanicWithText{text}, false, ::std::nullopt)
#define GOLDEN_TC_IGNORE(name) \
  GOLDEN_PLAIN_CASE_(name, "GOLDEN_TC_IGNORE(", ::golden::ShouldPanicNo{}, true, ::std::nullopt)
#define GOLDEN_TC_IGNORE_WITH(name, reason) \
  GOLDEN_PLAIN_CASE_(name, "GOLDEN_TC_IGNORE_WITH(", ::golden::ShouldPanicNo{}, true, ::std::string(reason))

#define GOLDEN_BENCH(name, timer)                                                                              \
  static void name(::golden::Bencher& timer);                                                                  \
  ::golden::CaseDescriptor name##_case() {                                                                     \
    return ::golden::detail::benchmark_case(#name, ::std::source_location::current(), "GOLDEN_BENCH(", &name); \
  }                                                                                                            \
  static void name(::golden::Bencher& timer)
