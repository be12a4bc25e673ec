/*
 * Sets one environment variable at a time, takes a fresh RunnerSettings and checks the value or
 * the exact failure message made from it. The order matters: settings are a snapshot, so they have
 * to be read after ScopedEnv has changed the variable and while it is still in scope.
 */
#include "runner/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/thread.h"
#include "runner/failure.h"
#include "runner/settings.h"
#include "testing/runner_cases.h"
#include "testing/scoped_env.h"

namespace golden {
namespace {

using namespace std::chrono_literals;
using test_support::failure_of;
using test_support::ScopedEnv;

TEST(RunVariables, TimeThresholds) {
  const char* name = kTimeIntegrationVariable;
  {
    ScopedEnv unset(name, nullptr);
    EXPECT_FALSE(thresholds_from_env(name, RunnerSettings::from_environment()).has_value());
  }
  {
    // The plus sign shows that the number parser accepts an explicit sign.
    ScopedEnv valid(name, "200,+400");
    const auto thresholds = thresholds_from_env(name, RunnerSettings::from_environment());
    ASSERT_TRUE(thresholds.has_value());
    EXPECT_EQ(thresholds->warn, 200ms);
    EXPECT_EQ(thresholds->critical, 400ms);
  }
  {
    ScopedEnv equal(name, "300,300");
    EXPECT_EQ(thresholds_from_env(name, RunnerSettings::from_environment())->critical, 300ms);
  }
  const std::string number_text =
      "Duration value in variable GOLDEN_TIME_INTEGRATION is expected to be a number, but got ";
  // The rows follow the order of the checks. A missing comma is reported first, then the first
  // part that is not a number, so "x,y" names only x; the comparison of the two comes last. The
  // final row exceeds 64 bits and is refused, not clamped, because clamping applies only to
  // numbers that parse.
  const std::vector<std::pair<const char*, std::string>> invalid{
      {"100,50", "Test execution warn time should be less or equal to the critical time"},
      {"100",
       "Duration variable GOLDEN_TIME_INTEGRATION expected to have 2 numbers separated by comma, "
       "but got 100"},
      {"",
       "Duration variable GOLDEN_TIME_INTEGRATION expected to have 2 numbers separated by comma, "
       "but got "},
      {"100,200,300", number_text + "200,300"},
      {"100,x", number_text + "x"},
      {"x,y", number_text + "x"},
      {",5", number_text},
      {"-1,5", number_text + "-1"},
      {"1,99999999999999999999", number_text + "99999999999999999999"},
  };
  for (const auto& [value, message] : invalid) {
    SCOPED_TRACE(value);
    ScopedEnv set(name, value);
    EXPECT_EQ(failure_of([&] { thresholds_from_env(name, RunnerSettings::from_environment()); }), message);
  }
}

TEST(RunVariables, WorkerCount) {
  {
    ScopedEnv unset(kTestThreadsVariable, nullptr);
    // One worker per processor; a system that cannot say still gets one.
    EXPECT_EQ(worker_count(RunnerSettings::from_environment()), std::max<std::size_t>(processor_count(), 1));
  }
  {
    ScopedEnv plus(kTestThreadsVariable, "+3");
    EXPECT_EQ(worker_count(RunnerSettings::from_environment()), 3u);
  }
  // The last value is 2 to the power of 64, one more than a 64-bit number can hold. An empty value
  // is set, not absent, so it fails too instead of giving the processor count.
  for (const char* value : {"0", "-1", "abc", "", "+", "18446744073709551616"}) {
    SCOPED_TRACE(value);
    ScopedEnv set(kTestThreadsVariable, value);
    EXPECT_EQ(failure_of([] { worker_count(RunnerSettings::from_environment()); }),
              std::string("GOLDEN_TEST_THREADS is `") + value + "`, should be a positive integer.");
  }
}

TEST(RunVariables, StackReservationDefault) {
  // The default shows only while the variable is unset, so a value from the surrounding shell
  // skips the test.
  if (std::getenv(kMinStackVariable) != nullptr) GTEST_SKIP() << "GOLDEN_MIN_STACK is set";
  EXPECT_EQ(worker_stack_bytes(RunnerSettings::from_environment()), 2u * 1024 * 1024);
}

}  // namespace
}  // namespace golden
