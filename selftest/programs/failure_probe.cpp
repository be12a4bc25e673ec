// Fails in one chosen way so that a test can watch, from outside, what a failure
// writes and how the process ends. The mode is the first argument.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "runner/capture.h"
#include "runner/check.h"
#include "runner/crash_hook.h"
#include "runner/failure_detail.h"

namespace {

volatile int keep_going = 1;

[[gnu::noinline]] void probe_failing_function(int observed) {
  GOLDEN_CHECK_EQ_MSG(observed, 0, "exit code mismatch for setup");
}

[[gnu::noinline]] void probe_case_function(void*) {
  probe_failing_function(1);
  asm volatile("" ::: "memory");
}

// Runs `body` the way a case runs, and contains its failure the way the entry does.
int as_case(void (*body)(void*)) {
  try {
    golden::run_between_backtrace_markers(body, nullptr);
  } catch (const golden::Panic&) {
    return 101;
  }
  return 0;
}

[[gnu::noinline]] int recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (keep_going == 0) return pad[0];
  return recurse(depth + 1) + pad[0];
}

struct FailsOnDrop {
  // A destructor may not throw; the check fails while another failure unwinds.
  ~FailsOnDrop() noexcept(false) { GOLDEN_CHECK_MSG(keep_going == 0, "failure while unwinding"); }
};

[[gnu::noinline]] void cannot_unwind() noexcept { GOLDEN_FAIL("failure in a noexcept function"); }

int run_capture_mode() {
  golden::install_stdio_capture();
  golden::set_capture_inheritance(true);
  auto buffer = std::make_shared<golden::CaptureBuffer>();
  golden::set_current_capture(buffer);
  std::cout << "cout line\n" << std::flush;
  std::cerr << "cerr line\n";
  golden::print_out("print_out line\n");
  golden::print_err("print_err line\n");
  golden::CaseThread child = golden::spawn_case_thread([] {
    std::cout << "child line\n";
    GOLDEN_FAIL("child failed");
  });
  const bool child_ok = child.join() == golden::ThreadEnding::Returned;
  const int status = as_case([](void*) { GOLDEN_CHECK(1 + 1 == 3); });
  golden::set_current_capture(nullptr);
  std::cout << "uncaptured line\n" << std::flush;
  golden::print_out("--- captured ---\n" + buffer->snapshot() + "--- end ---\n");
  std::cout << "child joined: " << (child_ok ? "ok" : "failed") << "\n" << std::flush;
  return status;
}

int run_three_threads() {
  int failed = 0;
  for (int i = 0; i < 3; ++i) {
    golden::CaseThread thread = golden::spawn_case_thread([i] { GOLDEN_FAIL("thread ", i, " failed"); });
    if (thread.join() == golden::ThreadEnding::Failed) ++failed;
  }
  golden::print_out("failed: " + std::to_string(failed) + "\n");  // stdout's text mode writes "\r\n" on Windows
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "assert-eq") return as_case(&probe_case_function);
  if (mode == "long") {
    return as_case([](void*) { GOLDEN_FAIL(std::string(600, 'x'), "|end"); });
  }
  if (mode == "three-threads") return run_three_threads();
  if (mode == "capture") return run_capture_mode();
  if (mode == "unwinding") {
    golden::install_stdio_capture();
    golden::install_crash_hook();
    golden::set_current_capture(std::make_shared<golden::CaptureBuffer>());
    std::cout << "printed before the crash\n";
    return as_case([](void*) {
      FailsOnDrop guard;
      GOLDEN_FAIL("first failure");
    });
  }
  if (mode == "noexcept") return as_case([](void*) { cannot_unwind(); });
  if (mode == "reentrant") {
    golden::detail::ReportScope scope;
    GOLDEN_FAIL("failure inside a report");
  }
  if (mode == "oom") {
    void* memory = ::operator new (std::size_t{1} << 60);
    std::printf("allocated %p\n", memory);
    return 0;
  }
  if (mode == "fatal") golden::fatal_runtime_error("initialization or cleanup bug");
  if (mode == "overflow-main") return recurse(0);
  if (mode == "overflow-thread" || mode == "overflow-named") {
    const bool named = mode == "overflow-named";
    golden::CaseThread thread = golden::spawn_case_thread([named] {
      std::optional<golden::ThreadNameScope> name;
      if (named) name.emplace("golden_deep");
      recurse(0);
    });
    thread.join();
    return 0;
  }
  if (mode == "segv") {
    volatile int* nowhere = nullptr;
    return *nowhere;
  }
  std::fprintf(stderr, "failure_probe: unknown mode '%s'\n", std::string(mode).c_str());
  return 2;
}

namespace {
// What the entry does first thing, for this program, which has none: the failure
// reports set up on the main thread before anything else runs. (Down here, so
// that the positions the tests expect above stay where they are.)
[[maybe_unused]] const bool failure_runtime_installed =
    (golden::install_failure_runtime(golden::backtrace_style_of(golden::get_env(golden::kBacktraceVariable))), true);
}  // namespace
