#include "platform/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace golden {

namespace {

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t entropy() {
  std::uint64_t value = 0;
  try {
    std::random_device device;
    value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No device: the clock and the address below still separate processes.
  }
  static int anchor;
  value ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  value ^= reinterpret_cast<std::uintptr_t>(&anchor) * 0x9E3779B97F4A7C15ULL;
  return mix(value);
}

// One generator for the process, seeded once; each draw is a distinct step of the
// sequence, so threads drawing at the same time get different names.
std::uint64_t next_random() {
  static std::atomic<std::uint64_t> state{entropy()};
  return mix(state.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed));
}

}  // namespace

std::string draw_temp_name(std::string_view prefix, int random_chars) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::uint64_t kSize = sizeof kAlphabet - 1;
  std::string name(prefix);
  std::uint64_t bits = 0;
  int left = 0;
  for (int i = 0; i < random_chars; ++i) {
    if (left == 0) {
      bits = next_random();
      left = 10;  // 62^10 < 2^64, so ten characters per draw stay nearly uniform
    }
    name += kAlphabet[bits % kSize];
    bits /= kSize;
    --left;
  }
  return name;
}

}  // namespace golden
