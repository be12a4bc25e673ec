#include "runner/golden_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "runner/failure.h"
#include "runner/project.h"
#include "runner/run.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "text/path.h"

namespace golden {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;

// A run made with the variables `env` sets, as the entry makes it.
class GoldenRunScope {
 public:
  explicit GoldenRunScope(const test_support::EnvChanges& env) : env_(env) {
    auto prepared = Run::prepare(RunOptions{}, RunnerSettings::from_environment());
    EXPECT_TRUE(prepared.has_value()) << prepared.error();
    if (prepared) run_ = std::move(*prepared);
  }
  Run& run() const { return *run_; }

 private:
  ScopedEnv env_;
  std::shared_ptr<Run> run_;
};

// `body` as the case `name` of `run` (with `id`) runs it.
template <class Body>
void as_case(Run& run, std::size_t id, const std::string& name, Body body) {
  const CaseScope in_case(run.open_case(id, name));
  body();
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
    const auto begun = Run::prepare(RunOptions{}, RunnerSettings::from_environment());
    EXPECT_EQ(begun.has_value(), c.mode.has_value()) << (begun ? "" : begun.error());
    if (begun && c.mode) {
      EXPECT_EQ((*begun)->update_mode(), *c.mode);
      as_case(**begun, 0, "golden_setup", [&] { EXPECT_EQ(golden_update_mode(), *c.mode); });
    }
  }
  // Outside a case, golden files are only read.
  EXPECT_EQ(golden_update_mode(), UpdateMode::Off);
}

TEST(GoldenUpdate, KeepHomeValues) {
  for (const auto& [value, keep] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"no", true}}) {
    SCOPED_TRACE(value.value_or("<unset>"));
    const GoldenRunScope scope({{kUpdateVariable, std::nullopt}, {kKeepHomeVariable, value}});
    as_case(scope.run(), 0, "golden_setup", [&] { EXPECT_EQ(keep_failing_homes(), keep); });
  }
}

// One case may compare a file as often as it likes; a second case may not.
TEST(GoldenUpdate, SecondCaseClaimingAFileIsRefused) {
  const GoldenRunScope scope({{kUpdateVariable, "new"}, {kContinuousIntegrationVariable, std::nullopt}});
  const fs::path file = project_root() / "tests/golden/quorl/setup.exitcode";
  as_case(scope.run(), 0, "golden_a", [&] {
    EXPECT_EQ(claim_golden_file(file), std::nullopt);
    EXPECT_EQ(claim_golden_file(file), std::nullopt);
  });
  as_case(scope.run(), 1, "golden_b", [&] {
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
  // Golden files lie inside the project, which a rewrite never leaves: the
  // tests' build folder lies inside it.
  const test_support::TempFolder project(path_from_utf8(GOLDEN_BINARY_DIR "/tmp"));
  const fs::path& folder = project.path();
  const test_support::TempFolder scratch;
  const auto home = [&] {
    const ScopedEnv in_scratch(test_support::temp_env(scratch));
    return create_recorded_dir(".golden-update", 6);
  }();
  ASSERT_TRUE(home.has_value());
  ASSERT_TRUE(fs::equivalent(home->parent_path(), scratch.path())) << path_to_utf8(*home);
  const GoldenRunScope scope(
      {{kUpdateVariable, "all"}, {kContinuousIntegrationVariable, std::nullopt}, {kKeepHomeVariable, "1"}});
  golden::Run& run = scope.run();
  const std::string shown = project_display(folder);
  ASSERT_TRUE(run.write_golden_file({folder / "b.stdout", "x", true, ""}).has_value());
  ASSERT_TRUE(run.write_golden_file({folder / "a.exitcode", "1\n", true, ": 0 -> 1"}).has_value());
  ASSERT_TRUE(run.write_golden_file({folder / "c.stdout", "", false, ""}).has_value());
  as_case(run, 5, "golden_setup", [&] { keep_home_of_failing_case(*home); });
  EXPECT_EQ(run.after_run_lines(false),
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
