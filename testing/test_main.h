// The status of a test program whose every test that ran was skipped
// (testing/test_main.cpp); CTest counts it as a skip.
#pragma once

namespace golden::test_support {

inline constexpr int kSkippedStatus = 77;

}  // namespace golden::test_support
