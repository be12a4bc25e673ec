// Waiting for what another process does, without assuming how fast the machine is.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "testing/read_file.h"

namespace golden::test_support {

// Polls `condition` until it holds (true) or two minutes have passed (false):
// generous, since the machine may be loaded and only a fault makes a test wait
// that long.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

namespace detail {

// The state letter and the start (field 22, clock ticks after boot) of process
// `pid`, read from /proc (Linux); a start left empty when it is gone.
inline std::pair<char, std::string> process_state_and_start(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (stat.empty() || name_end == std::string::npos || name_end + 2 >= stat.size()) return {'\0', {}};
  std::istringstream fields(stat.substr(name_end + 2));  // from field 3, the state
  std::string field;
  for (int number = 3; number <= 22; ++number) {
    if (!(fields >> field)) return {'\0', {}};
  }
  return {stat[name_end + 2], field};
}

}  // namespace detail

// Whether the process `pid` still runs, read from /proc (Linux): one that has
// ended and is not reaped yet does not.
inline bool still_running(int pid) {
  const auto [state, start] = detail::process_state_and_start(pid);
  return !start.empty() && state != 'Z' && state != 'X';
}

}  // namespace golden::test_support
