// The test support itself: a runner, a folder or a diff that misreported would
// let every test built on it pass by accident.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <csignal>
#endif

#include "platform/temp_dir.h"
#include "testing/read_file.h"
#include "testing/run_program.h"
#include "testing/runner_variables.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "testing/text_diff.h"
#include "text/path.h"

namespace golden {
namespace {

using test_support::ProgramResult;
using test_support::run_program;
using test_support::runner_env;
using test_support::TempFolder;

TEST(TestSupportRunner, AProgramThatCannotStartFailsTheTestNamingIt) {
  const TempFolder folder;
  const std::filesystem::path missing = folder.path() / "no-such-program";
  try {
    (void)run_program(missing, {});
    ADD_FAILURE() << "no exception for a program that does not exist";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path_to_utf8(missing)), std::string::npos) << error.what();
  }
  EXPECT_EQ(test_support::run_if_installed(missing, {}), std::nullopt);
}

#ifndef _WIN32

// An exit status, whatever its value, and an ending by a signal stay apart.
TEST(TestSupportRunner, ExitCodeAndSignalAreTold) {
  struct Row {
    std::string script;
    std::optional<int> status;
    std::optional<int> signal;
    std::string out;
    std::string err;
  };
  const Row rows[] = {
      {"printf 'a b'; printf 'c\\n' >&2", 0, std::nullopt, "a b", "c\n"},
      {"exit 255", 255, std::nullopt, "", ""},
      {"exit 1", 1, std::nullopt, "", ""},
      {"kill -KILL $$", std::nullopt, SIGKILL, "", ""},
      {"kill -TERM $$", std::nullopt, SIGTERM, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    const ProgramResult result = run_program("/bin/sh", {"-c", row.script});
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.signal, row.signal);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
  }
}

// The child sees none of the runner's variables the test does not set, and
// exactly the ones it does; the test's own environment is as it was afterwards.
TEST(TestSupportRunner, TheRunnersVariablesAreClearedForTheChild) {
  std::vector<std::pair<std::string, std::optional<std::string>>> every_one;
  for (const std::string_view name : test_support::kGoldenVariables) every_one.emplace_back(std::string(name), "1");
  const test_support::ScopedEnv inherited(every_one);
  // The lines of the runner's variables in the output of env(1).
  const auto golden_lines = [](const std::string& environment) {
    std::string lines;
    std::size_t start = 0;
    while (start < environment.size()) {
      const std::size_t end = environment.find('\n', start);
      const std::string line = environment.substr(start, end - start);
      for (const std::string_view name : test_support::kGoldenVariables) {
        if (line.rfind(std::string(name) + "=", 0) == 0) lines += line + "\n";
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  };
  ASSERT_NE(golden_lines(run_program("/usr/bin/env", {}).out), "") << "the test's own variables did not reach env";
  EXPECT_EQ(golden_lines(run_program("/usr/bin/env", {}, runner_env()).out), "");
  EXPECT_EQ(golden_lines(run_program("/usr/bin/env", {}, runner_env({{"GOLDEN_UPDATE", "new"}})).out),
            "GOLDEN_UPDATE=new\n");
  for (const std::string_view name : test_support::kGoldenVariables) {
    EXPECT_EQ(test_support::read_variable(std::string(name)), std::optional<std::string>("1")) << name;
  }
}

#endif  // _WIN32

// Every GOLDEN_ variable that a source of the program names is in the list the
// test support clears: a new variable cannot leak from a shell into the tests.
TEST(TestSupportRunner, EveryVariableTheProgramNamesIsCleared) {
  const std::regex literal("\"(GOLDEN_[A-Z0-9_]+)\"");
  std::set<std::string> named;
  for (const char* folder : {"text", "platform", "runner", "report", "program", "tests"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(GOLDEN_SOURCE_DIR) / folder)) {
      const std::string file = path_to_utf8(entry.path().filename());
      if (!entry.is_regular_file() || file.ends_with("_test.cpp") ||
          !(file.ends_with(".cpp") || file.ends_with(".h"))) {
        continue;
      }
      const std::string text = test_support::read_file(entry.path());
      for (std::sregex_iterator match(text.begin(), text.end(), literal), end; match != end; ++match) {
        named.insert((*match)[1].str());
      }
    }
  }
  ASSERT_TRUE(named.contains("GOLDEN_UPDATE")) << "the scan found none of the known variables";
  for (const std::string& name : named) {
    EXPECT_NE(std::find(test_support::kGoldenVariables.begin(), test_support::kGoldenVariables.end(), name),
              test_support::kGoldenVariables.end())
        << name << " is read by the program but not cleared for the tests";
  }
}

TEST(TestSupportFolder, NamedForTheProcessListedWholeAndGoneWithItsScope) {
  std::filesystem::path path;
  {
    const TempFolder folder;
    path = folder.path();
    EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), system_temp_dir())) << path_to_utf8(path);
    EXPECT_EQ(path_to_utf8(path.filename())
                  .rfind(".golden-test-" + std::to_string(test_support::current_process_id()) + "-", 0),
              0u)
        << path_to_utf8(path);
    EXPECT_TRUE(folder.empty());
    std::filesystem::create_directories(path / "a" / "b");
    std::ofstream(path / "a" / "b" / "c.txt") << "c";
    std::ofstream(path / "z.txt") << "z";
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "z.txt"}));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The diff shows what differs, invisible bytes included.
TEST(TestSupportDiff, ShowsEveryDifferenceVisibly) {
  struct Row {
    std::string expected;
    std::string actual;
    std::string diff;
  };
  const Row rows[] = {
      {"a\nb\nc\n", "a\nx\nc\n", "--- expected\n+++ actual\n  a\n- b\n+ x\n  c\n"},
      {"a\n", "a", "--- expected\n+++ actual\n- a\n+ a  <no line end>\n"},
      {"a \n", "a\n", "--- expected\n+++ actual\n- a \xc2\xb6\n+ a\n"},
      {"\x1b[31m\tx\r\n", "\\x\n", "--- expected\n+++ actual\n- \\x1B[31m\\x09x\\x0D\n+ \\\\x\n"},
      {"", "new\n", "--- expected\n+++ actual\n+ new\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(test_support::text_diff(row.expected, row.actual), row.diff);
    EXPECT_FALSE(test_support::same_text(row.expected, row.actual));
  }
  EXPECT_TRUE(test_support::same_text("same\n", "same\n"));
}

// Passes, or skips when GOLDEN_TEST_SKIP is set: the exit watch's test
// (selftest/exit_watch_test.cpp) runs it to show how a skip ends a test program.
TEST(TestMain, SkipsWhenAsked) {
  if (std::getenv("GOLDEN_TEST_SKIP") != nullptr) GTEST_SKIP() << "asked to (GOLDEN_TEST_SKIP)";
}

}  // namespace
}  // namespace golden
