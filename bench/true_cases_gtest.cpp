// The same 1,000 /bin/true cases as GoogleTest tests, run serially as GoogleTest
// runs them.
#include <gtest/gtest.h>

#include <cstdio>

#include "bench/true_cases.h"

namespace {

// One class serves all the registered tests; they differ only in name.
class TrueCase : public testing::Test {
 public:
  void TestBody() override {
    const auto failure = golden::bench::run_true_once();
    EXPECT_FALSE(failure.has_value()) << failure.value_or("");
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (std::size_t i = 0; i < golden::bench::kTrueCases; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "true_%04zu", i);
    // GoogleTest calls the factory when the test runs and deletes the object afterwards.
    // Registration has to precede RUN_ALL_TESTS, and the two null pointers mean no type or value
    // parameter.
    testing::RegisterTest("TrueCases", name, nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new TrueCase; });
  }
  return RUN_ALL_TESTS();
}
