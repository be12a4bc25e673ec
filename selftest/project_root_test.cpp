// The project root reaches the program exactly as the build was given it, even
// when it holds what a C string literal or a CMake list treats specially:
// backslashes before U, t and b, a double quote, a semicolon, letters outside
// ASCII and a trailing backslash (selftest/CMakeLists.txt, "awkward_root").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/golden_run.h"
#include "support/run_program.h"
#include "support/whole_run.h"
#include "text/path.h"

namespace golden {
namespace {

TEST(ProjectRoot, ProgramSeesTheRootExactlyAsConfigured) {
  const std::filesystem::path program =
      path_from_utf8(std::string(GOLDEN_PROGRAMS_DIR "/print_project_root") + selftest::kExe);
  const std::string expected = golden_selftest::read_file(path_from_utf8(GOLDEN_PROGRAMS_DIR "/awkward_root.txt"));
  ASSERT_NE(expected, "");
  const selftest::ProgramResult result = selftest::run_program(program, {});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace golden
