// The project root reaches the program exactly as the build was given it, even
// when it holds what a C string literal or a CMake list treats specially:
// backslashes before U, t and b, a double quote, a semicolon, letters outside
// ASCII and a trailing backslash (selftest/CMakeLists.txt, "awkward_root").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/read_file.h"
#include "testing/run_program.h"
#include "support/whole_run.h"
#include "text/path.h"

namespace golden {
namespace {

TEST(ProjectRoot, ProgramSeesTheRootExactlyAsConfigured) {
  const std::filesystem::path program =
      path_from_utf8(std::string(GOLDEN_PROGRAMS_DIR "/print_project_root") + test_support::kExe);
  const std::string expected = test_support::read_file(path_from_utf8(GOLDEN_PROGRAMS_DIR "/awkward_root.txt"));
  ASSERT_NE(expected, "");
  const test_support::ProgramResult result = test_support::run_program(program, {});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace golden
