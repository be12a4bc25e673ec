// Linked into every test program: it starts without the runner's own variables,
// whatever the developer's shell holds, and so does every program it starts. A
// GOLDEN_UPDATE=all left in a shell must never let a test rewrite the project's
// golden files, nor a GOLDEN_BACKTRACE change a text the tests compare; a test
// that needs one of them sets it itself.
#include <stdlib.h>

#include <string>

#include "runner/failure.h"
#include "testing/runner_variables.h"
#ifdef _WIN32
#include "testing/windows_posix_env.h"
#endif

namespace {

[[maybe_unused]] const bool runner_variables_cleared = [] {
  for (const std::string_view name : golden::test_support::kGoldenVariables) ::unsetenv(std::string(name).c_str());
  // What the entry does first thing, for the test programs, whose main is
  // GoogleTest's: the failure reports set up on the main thread, before any
  // other thread exists, with the style the cleared variable gives.
  golden::install_failure_runtime(golden::BacktraceStyle::Off);
  return true;
}();

}  // namespace
