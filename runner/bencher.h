// The timing object a benchmark function receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <type_traits>

namespace golden {

class Bencher {
 public:
  explicit Bencher(std::uint64_t iterations = 1) : iterations_(iterations) {}

  // Runs `body` the requested number of times and keeps the total time. A result
  // of `body` is kept alive through an empty asm barrier, so that the work that
  // produced it cannot be optimised away.
  template <class F>
  void iter(F&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < iterations_; ++i) {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        body();
      } else {
        auto result = body();
        asm volatile("" : : "r"(&result) : "memory");
      }
    }
    elapsed_ = std::chrono::steady_clock::now() - start;
    ran_ = true;
  }

  std::uint64_t iterations() const { return iterations_; }
  // Total time of the last `iter` call; zero when the benchmark never called it.
  std::chrono::nanoseconds elapsed() const { return elapsed_; }
  bool ran() const { return ran_; }

 private:
  std::uint64_t iterations_;
  std::chrono::nanoseconds elapsed_{0};
  bool ran_ = false;
};

}  // namespace golden
