#include "runner/golden_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "runner/failure.h"
#include "runner/project.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "text/path.h"

namespace golden {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;

// The variables of one run, begun; the record is closed again at the end.
class GoldenRunScope {
 public:
  explicit GoldenRunScope(const test_support::EnvChanges& env) : env_(env) {
    const auto begun = begin_golden_run();
    EXPECT_TRUE(begun.has_value()) << begun.error();
  }
  ~GoldenRunScope() { (void)end_golden_run(false); }
  GoldenRunScope(const GoldenRunScope&) = delete;
  GoldenRunScope& operator=(const GoldenRunScope&) = delete;

 private:
  ScopedEnv env_;
};

// `body` on a thread named like a case.
template <class Body>
void as_case(const std::string& name, Body body) {
  std::thread([&] {
    const ThreadNameScope named(name);
    body();
  }).join();
}

struct ModeCase {
  std::optional<std::string> update;
  std::optional<std::string> ci;
  std::optional<UpdateMode> mode;  // nothing: refused
};

TEST(GoldenUpdate, ModesAndRefusals) {
  const std::vector<ModeCase> cases = {
      {std::nullopt, std::nullopt, UpdateMode::Off},
      {"", std::nullopt, UpdateMode::Off},
      {"0", "true", UpdateMode::Off},
      {"new", std::nullopt, UpdateMode::New},
      {"all", "", UpdateMode::All},
      {"all", "0", UpdateMode::All},
      {"all", "false", UpdateMode::All},
      {"all", "true", std::nullopt},
      {"new", "1", std::nullopt},
      {"all", "FALSE", std::nullopt},
      {"force", "true", UpdateMode::Force},
      {"force", std::nullopt, UpdateMode::Force},
      {"yes", std::nullopt, std::nullopt},
      {"New", std::nullopt, std::nullopt},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.update.value_or("<unset>") + " / CI=" + c.ci.value_or("<unset>"));
    const ScopedEnv env({{kUpdateVariable, c.update}, {kContinuousIntegrationVariable, c.ci}});
    const auto begun = begin_golden_run();
    EXPECT_EQ(begun.has_value(), c.mode.has_value()) << (begun ? "" : begun.error());
    if (begun && c.mode) {
      EXPECT_EQ(golden_update_mode(), *c.mode);
    }
    (void)end_golden_run(false);
  }
}

TEST(GoldenUpdate, KeepHomeValues) {
  for (const auto& [value, keep] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"no", true}}) {
    SCOPED_TRACE(value.value_or("<unset>"));
    const GoldenRunScope run({{kUpdateVariable, std::nullopt}, {kKeepHomeVariable, value}});
    EXPECT_EQ(keep_failing_homes(), keep);
  }
}

// One case may compare a file as often as it likes; a second case may not.
TEST(GoldenUpdate, SecondCaseClaimingAFileIsRefused) {
  const GoldenRunScope run({{kUpdateVariable, "new"}, {kContinuousIntegrationVariable, std::nullopt}});
  const fs::path file = project_root() / "tests/golden/quorl/setup.exitcode";
  as_case("golden_a", [&] {
    EXPECT_EQ(claim_golden_file(file), std::nullopt);
    EXPECT_EQ(claim_golden_file(file), std::nullopt);
  });
  as_case("golden_b", [&] {
    EXPECT_EQ(claim_golden_file(file),
              "tests/golden/quorl/setup.exitcode is the golden file of both golden_a and golden_b: "
              "two cases never write one file, so golden_b does not write it");
  });
}

TEST(GoldenUpdate, ProjectDisplayIsRelativeWithForwardSlashes) {
  EXPECT_EQ(project_display(project_root() / "tests" / "golden" / "quorl" / "setup.exitcode"),
            "tests/golden/quorl/setup.exitcode");
  const fs::path outside = project_root().parent_path() / "elsewhere" / "x";
  std::string expected = path_to_utf8(outside);
  std::replace(expected.begin(), expected.end(), '\\', '/');
  EXPECT_EQ(project_display(outside), expected);
}

// Written files in name order, whatever order they were written in; kept homes
// last, handed over for good.
TEST(GoldenUpdate, LinesAfterTheRun) {
  // Both folders go with the scope, whichever assertion ends the test: the home
  // is made inside the second.
  const test_support::TempFolder project;
  const fs::path& folder = project.path();
  const test_support::TempFolder scratch;
  const auto home = [&] {
    const ScopedEnv in_scratch(test_support::temp_env(scratch));
    return create_recorded_dir(".golden-update", 6);
  }();
  ASSERT_TRUE(home.has_value());
  ASSERT_TRUE(fs::equivalent(home->parent_path(), scratch.path())) << path_to_utf8(*home);
  {
    const ScopedEnv env(
        {{kUpdateVariable, "all"}, {kContinuousIntegrationVariable, std::nullopt}, {kKeepHomeVariable, "1"}});
    ASSERT_TRUE(begin_golden_run().has_value());
  }
  const std::string shown = project_display(folder);
  ASSERT_TRUE(write_golden_file({folder / "b.stdout", "x", true, ""}).has_value());
  ASSERT_TRUE(write_golden_file({folder / "a.exitcode", "1\n", true, ": 0 -> 1"}).has_value());
  ASSERT_TRUE(write_golden_file({folder / "c.stdout", "", false, ""}).has_value());
  as_case("golden_setup", [&] { keep_home_of_failing_case(*home); });
  EXPECT_EQ(end_golden_run(false),
            (std::vector<std::string>{"updated " + shown + "/a.exitcode: 0 -> 1", "updated " + shown + "/b.stdout",
                                      "created " + shown + "/c.stdout",
                                      "kept the home of golden_setup: " + path_to_utf8(*home)}));
  EXPECT_EQ(read_file(folder / "a.exitcode").value(), "1\n");
  EXPECT_TRUE(fs::exists(*home));
  EXPECT_FALSE(clean_up_leftovers());
  // Should it have cleaned up, the tests after this one still make homes.
  reopen_leftovers_after_clean_up();
}

}  // namespace
}  // namespace golden
