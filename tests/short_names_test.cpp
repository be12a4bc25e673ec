// The short check and case names exist for the case file alone: no header a
// test can include defines them, and no file but the case file includes the
// header that does, so they never meet GoogleTest's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case.h"
#include "runner/check.h"
#include "tests/golden_quorl.h"
#include "tests/golden_support.h"
#include "text/path.h"

#if defined(TC) || defined(TC_SHOULD_PANIC) || defined(TC_SHOULD_PANIC_WITH) || defined(TC_IGNORE) ||         \
    defined(TC_IGNORE_WITH) || defined(BENCH) || defined(CHECK) || defined(CHECK_MSG) || defined(CHECK_EQ) || \
    defined(CHECK_NE) || defined(CHECK_EQ_MSG) || defined(CHECK_NE_MSG) || defined(EXPECT) || defined(UNWRAP)
#error "a header that tests include defines a check or case name without the GOLDEN_ prefix"
#endif

namespace {

namespace fs = std::filesystem;

// Paths below the source root. A folder missing from disk makes the directory iterator throw,
// which fails the test, while a source folder missing from this list goes unchecked, so new ones
// belong here.
constexpr std::string_view kSourceFolders[] = {"text",  "platform", "runner", "report",  "program",  "quorl",
                                               "bench", "fuzz",     "tests",  "testing", "selftest", "cmake"};

TEST(ShortNames, OnlyTheCaseFileIncludesThem) {
  const fs::path source_dir = golden::path_from_utf8(GOLDEN_SOURCE_DIR);
  // Accepts quotes or angle brackets, spaces around the hash, and a leading path only if it ends
  // in a slash: "tests/short_names.h" matches, "my_short_names.h" does not. The pattern's own line
  // does not match, since it does not start with a hash.
  const std::regex include_line(R"(^\s*#\s*include\s*["<]([^">]*/)?short_names\.h[">])");
  // Holds one entry per matching line, not per file, so a repeated include in the case file would
  // also break the final comparison.
  std::vector<std::string> includers;
  bool case_file_seen = false;
  for (const std::string_view folder : kSourceFolders) {
    for (const auto& entry : fs::recursive_directory_iterator(source_dir / folder)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      std::string relative = golden::path_to_utf8(fs::relative(entry.path(), source_dir));
      // The expected names use forward slashes, so native backslashes are turned before comparing.
      std::replace(relative.begin(), relative.end(), '\\', '/');
      case_file_seen = case_file_seen || relative == "tests/golden_quorl.cpp";
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, include_line)) includers.push_back(relative);
      }
    }
  }
  // Stops first with a clear reason when the walk never met the case file, instead of reporting a
  // bare list mismatch.
  ASSERT_TRUE(case_file_seen) << "the sources were not found under " << GOLDEN_SOURCE_DIR;
  EXPECT_EQ(includers, std::vector<std::string>{"tests/golden_quorl.cpp"});
}

}  // namespace
