// The start of every test program, in place of GoogleTest's own: the tests run
// as GoogleTest runs them, and a program whose every test that ran was skipped
// ends with kSkippedStatus, which CTest counts as a skip (the test's
// SKIP_RETURN_CODE, cmake/test_discovery.cmake). Only the status says so: a
// skipped test whose program then fails to end cleanly (the exit watch ends it
// with a status of its own) fails.
#include <gtest/gtest.h>

#include "testing/test_main.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
  if (status == 0 && tests.skipped_test_count() > 0 && tests.successful_test_count() == 0) {
    return golden::test_support::kSkippedStatus;
  }
  return status;
}
