// Two cases that need a known amount of stack, run by the runner's own entry, so
// that a test can see from outside whether the case threads got the stack that
// GOLDEN_MIN_STACK asked for: a case passes when its thread has the room and
// overflows when it has not.
#include <array>
#include <cstddef>
#include <span>

#include "program/entry.h"
#include "runner/case.h"

namespace {

constexpr std::size_t kFrameBytes = 4096;

volatile char sink;

// Each call holds a frame of at least kFrameBytes that the optimiser cannot drop.
[[gnu::noinline]] void use_stack(std::size_t frames) {
  volatile char frame[kFrameBytes];
  frame[0] = static_cast<char>(frames);
  frame[kFrameBytes - 1] = frame[0];
  if (frames > 1) use_stack(frames - 1);
  sink = frame[kFrameBytes - 1];
}

}  // namespace

GOLDEN_TC(needs_512_kib) { use_stack(512 * 1024 / kFrameBytes); }

GOLDEN_TC(needs_8_mib) { use_stack(8 * 1024 * 1024 / kFrameBytes); }

int main(int argc, char** argv) {
  static const std::array<golden::CaseDescriptor, 2> registry = {needs_512_kib_case(), needs_8_mib_case()};
  return golden::run_entry(argc, argv, registry);
}
