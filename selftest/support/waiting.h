// Waiting for what another process does, without assuming how fast the machine is.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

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

// Whether the process `pid` still runs, read from /proc (Linux): one that has
// ended and is not reaped yet does not.
inline bool still_running(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z' &&
         stat[name_end + 2] != 'X';
}

}  // namespace golden::test_support
