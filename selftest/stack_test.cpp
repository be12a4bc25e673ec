// GOLDEN_MIN_STACK is the stack every case thread gets: a case needing more than
// the reservation overflows, and one needing less passes, in both directions
// around the default, so that a build ignoring the variable fails here.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "support/whole_run.h"
#include "text/path.h"
#ifdef _WIN32
#include "testing/windows_wine.h"
#endif

namespace golden {
namespace {

// Wine gives a thread no less than the program's own default reservation (2 MiB
// here), where Windows gives what was asked for, rounded to 64 KiB: a request
// below the default cannot be seen from a case under Wine.
#ifdef _WIN32
const bool wine_keeps_the_default_stack_at_least = test_support::running_under_wine();
#else
constexpr bool wine_keeps_the_default_stack_at_least = false;
#endif

struct StackCase {
  const char* name;
  std::optional<std::string> min_stack;  // unset: the default of 2 MiB
  bool passes;
};

TEST(CaseStack, EveryCaseThreadGetsTheReservationAskedFor) {
  const auto program = path_from_utf8(std::string(GOLDEN_PROGRAMS_DIR "/stack_probe") + test_support::kExe);
  // A case passes only with room to spare: the sanitizers' own frames make a
  // call deeper than its plain frame, so each passing row has four times the need.
  const std::vector<StackCase> cases = {
      {"needs_512_kib", std::nullopt, true},
      {"needs_512_kib", "65536", false},
      {"needs_8_mib", std::nullopt, false},
      {"needs_8_mib", "33554432", true},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " GOLDEN_MIN_STACK=" + c.min_stack.value_or("<unset>"));
    if (wine_keeps_the_default_stack_at_least && c.min_stack && std::stoull(*c.min_stack) < 2 * 1024 * 1024) {
      std::cout << "[ SKIPPED  ] wine_keeps_the_default_stack_at_least: GOLDEN_MIN_STACK=" << *c.min_stack << "\n";
      continue;
    }
    const test_support::ProgramResult run =
        test_support::run_program(program, {"--exact", c.name, "--test-threads", "1"},
                                  test_support::runner_env({{"GOLDEN_MIN_STACK", c.min_stack}}));
    const std::string overflow = "thread '" + std::string(c.name) + "' (";
    if (c.passes) {
      EXPECT_EQ(run.status, std::optional<int>(0)) << run.err;
      EXPECT_NE(run.out.find("test " + std::string(c.name) + " ... ok"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.status, std::optional<int>(0));
      EXPECT_NE(run.err.find(overflow), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(") has overflowed its stack\n"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace golden
