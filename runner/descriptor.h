// What the runner knows of one case.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace golden {

class Bencher;  // the runner's timing object handed to benchmark functions

struct ShouldPanicNo {};
struct ShouldPanicYes {};
struct ShouldPanicWithText {
  std::string expected;
};
using ShouldPanic = std::variant<ShouldPanicNo, ShouldPanicYes, ShouldPanicWithText>;

enum class CaseKind { Unit, Integration, Doc, Unknown };

// The six forms of a case function; only the two "static" ones are accepted by run_entry.
enum class FunctionKind {
  StaticCase,
  StaticBenchmark,
  StaticBenchmarkAsCase,
  DynamicCase,
  DynamicBenchmark,
  DynamicBenchmarkAsCase,
};

enum class NamePadding { None, PadOnRight };

// A plain case returns nothing on success or a failure message; a failure that
// unwinds out of it is a failure too.
using CaseFn = std::function<std::optional<std::string>()>;
using BenchFn = std::function<void(Bencher&)>;

struct CaseDescriptor {
  std::string name;
  NamePadding padding = NamePadding::None;  // attached at run time
  bool ignore = false;
  std::optional<std::string> ignore_message;
  std::string source_path;
  std::uint64_t start_line = 0;
  std::uint64_t start_col = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_col = 0;
  ShouldPanic should_panic = ShouldPanicNo{};
  bool expect_build_failure = false;
  bool build_only = false;
  CaseKind case_kind = CaseKind::Unknown;
  FunctionKind function_kind = FunctionKind::StaticCase;
  CaseFn run;     // plain forms
  BenchFn bench;  // benchmark forms
};

inline bool is_benchmark(FunctionKind kind) {
  switch (kind) {
    case FunctionKind::StaticBenchmark:
    case FunctionKind::DynamicBenchmark: return true;
    case FunctionKind::StaticCase:
    case FunctionKind::StaticBenchmarkAsCase:
    case FunctionKind::DynamicCase:
    case FunctionKind::DynamicBenchmarkAsCase: return false;
  }
  return false;
}

// The report's mode label: "" (none), "should panic", "compile fail" or "compile".
std::string_view mode_label(const CaseDescriptor& descriptor);

}  // namespace golden
