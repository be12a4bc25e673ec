// A test program that hangs at its exit after its tests passed must fail its
// test: the exit watch linked into every test program ends it past its limit
// with a status of its own. Shown on the unit tests, made to stall at exit; and
// a skipped test counts as skipped only when its program ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/whole_run.h"
#include "testing/exit_watch.h"
#include "testing/run_program.h"
#include "testing/test_main.h"

namespace {

namespace fs = std::filesystem;
using golden::test_support::ProgramResult;

const fs::path kUnitTests = fs::path(GOLDEN_PROGRAMS_DIR) / (std::string("unit_tests") + golden::test_support::kExe);
// One quick test that passes.
const std::string kOneTest = "--gtest_filter=AllocationFailure.FirstAndRepeatedTexts";

TEST(ExitWatch, AProgramThatStallsAtItsExitFails) {
  const auto started = std::chrono::steady_clock::now();
  const ProgramResult run = golden::test_support::run_program(
      kUnitTests, {kOneTest}, {{"GOLDEN_TEST_STALL_AT_EXIT", "1"}, {"GOLDEN_TEST_EXIT_SECONDS", "2"}});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, std::string(golden::test_support::kExitStalledMessage) + "\n");
  EXPECT_EQ(run.status, golden::test_support::kExitStalledStatus);
  // The stall would last two minutes.
  EXPECT_LT(took, std::chrono::seconds(90));
}

// CTest counts a test as skipped by its program's status alone: a program whose
// only test skipped ends with that status, and one that then stalls at its exit
// ends with the watch's status instead, which fails the test.
TEST(ExitWatch, ASkipCountsOnlyWhenTheProgramEndsCleanly) {
  const std::string skipping = "--gtest_filter=TestMain.SkipsWhenAsked";
  const ProgramResult skipped = golden::test_support::run_program(kUnitTests, {skipping}, {{"GOLDEN_TEST_SKIP", "1"}});
  EXPECT_NE(skipped.out.find("[  SKIPPED ] 1 test"), std::string::npos) << skipped.out;
  EXPECT_EQ(skipped.status, golden::test_support::kSkippedStatus);

  const ProgramResult stalled = golden::test_support::run_program(
      kUnitTests, {skipping},
      {{"GOLDEN_TEST_SKIP", "1"}, {"GOLDEN_TEST_STALL_AT_EXIT", "1"}, {"GOLDEN_TEST_EXIT_SECONDS", "2"}});
  EXPECT_NE(stalled.out.find("[  SKIPPED ] 1 test"), std::string::npos) << stalled.out;
  EXPECT_EQ(stalled.err, std::string(golden::test_support::kExitStalledMessage) + "\n");
  EXPECT_EQ(stalled.status, golden::test_support::kExitStalledStatus);

  // Run, the same test passes.
  const ProgramResult passed = golden::test_support::run_program(kUnitTests, {skipping});
  EXPECT_NE(passed.out.find("[  PASSED  ] 1 test."), std::string::npos) << passed.out;
  EXPECT_EQ(passed.status, 0);
}

TEST(ExitWatch, AProgramThatEndsInTimePasses) {
  // The default limit, as every test run has it.
  const ProgramResult run = golden::test_support::run_program(kUnitTests, {kOneTest});
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
