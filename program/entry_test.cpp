/*
 * Calls run_entry directly with small hand-built registries and compares its exit status and both
 * output streams whole. The argument lists begin with a program name, as argv does, and contain
 * --list, so the descriptors need only a name and a kind.
 */
#include "program/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace golden {
namespace {

// The rejected kind stands second, behind a default descriptor, so the message has to name the
// first offending entry and not the first entry of the registry.
TEST(RunEntry, RefusesCasesThatAreNotFixedAtBuildTime) {
  for (const FunctionKind kind : {FunctionKind::StaticBenchmarkAsCase, FunctionKind::DynamicCase,
                                  FunctionKind::DynamicBenchmark, FunctionKind::DynamicBenchmarkAsCase}) {
    std::vector<CaseDescriptor> registry(2);
    registry[0].name = "fixed";
    registry[1].name = "made_at_run_time";
    registry[1].function_kind = kind;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_entry(std::vector<std::string>{"prog", "--list"}, registry);
    // Both captures end before the first expectation: a failing one prints to standard output, and
    // its text would otherwise land in the capture.
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 101);
    EXPECT_EQ(err, "error: non-static cases were passed to the static entry (first: \"made_at_run_time\")\n");
    EXPECT_EQ(out, "");
  }
}

TEST(RunEntry, StatusesOfHelpListingAndErrors) {
  std::vector<CaseDescriptor> registry(2);
  registry[0].name = "fixed";
  registry[1].name = "fixed_bench";
  registry[1].function_kind = FunctionKind::StaticBenchmark;
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  // The two error rows also carry a valid --list; their empty expected output pins that a bad
  // argument is reported before anything is listed.
  const std::vector<Row> rows = {
      {{"prog", "--list"}, 0, "fixed: test\nfixed_bench: benchmark\n\n1 test, 1 benchmark\n", ""},
      {{"prog", "--bogus", "--list"}, 101, "", "error: Unrecognized option: 'bogus'\n"},
      {{"prog", "--list", "--test-threads", "0"}, 101, "", "error: argument for --test-threads must not be 0\n"},
  };
  for (const Row& row : rows) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_entry(row.arguments, registry);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, row.status) << row.arguments[1];
    EXPECT_EQ(out, row.out) << row.arguments[1];
    EXPECT_EQ(err, row.err) << row.arguments[1];
  }
}

}  // namespace
}  // namespace golden
