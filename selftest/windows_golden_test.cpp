// golden_quorl.exe run whole under Wine (or Windows) against the Windows build of
// the reference tool. Wine has no "bash" on its search path, so the two shell
// pipeline cases must fail at their start with the "program not found" error;
// every other case passes. The whole report is compared, with only the thread ids
// and the run time masked.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "support/golden_report.h"
#include "support/run_program.h"

namespace golden {
namespace {

namespace fs = std::filesystem;
using golden_selftest::expected_report;
using golden_selftest::failure;
using golden_selftest::kCases;
using golden_selftest::kNote;
using golden_selftest::mask;

const std::string kProgramNotFound = R"(Error { kind: NotFound, message: "program not found" })";

// A private system temporary folder for the run (GetTempPathW reads TMP first),
// which must be empty again afterwards: each isolated home goes with its case.
class PrivateTemp {
 public:
  PrivateTemp() {
    auto created = create_unique_dir(".golden-windows", 6);
    if (created) path_ = *created;
    EXPECT_TRUE(created) << created.error().debug();
  }
  ~PrivateTemp() { remove_dir_all_quietly(path_); }
  PrivateTemp(const PrivateTemp&) = delete;
  PrivateTemp& operator=(const PrivateTemp&) = delete;
  const fs::path& path() const { return path_; }
  bool empty() const { return fs::is_empty(path_); }

 private:
  fs::path path_;
};

selftest::ProgramResult run_golden(const std::string& tool, const std::vector<std::string>& arguments,
                                   const PrivateTemp& temp) {
  const std::string temp_text = temp.path().string();
  return selftest::run_program(
      GOLDEN_QUORL_EXE, arguments,
      selftest::runner_env({{"QUORL_BINARY", tool}, {"TMP", temp_text}, {"TEMP", temp_text}}));
}

TEST(WindowsGolden, NineCasesUnderWineWithTheWindowsTool) {
  PrivateTemp temp;
  const selftest::ProgramResult run = run_golden(GOLDEN_QUORL_TOOL, {"--test-threads", "1"}, temp);
  const std::string expected = expected_report({
      {"golden_deliver", failure("golden_deliver", "241:10", "deliver failed: " + kProgramNotFound)},
      {"golden_deliver_no_target",
       failure("golden_deliver_no_target", "279:10", "deliver_no_target failed: " + kProgramNotFound)},
  });
  const std::string actual = mask(run.out);
  EXPECT_TRUE(actual == expected) << selftest::text_diff(expected, actual);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(temp.empty()) << "left behind in " << temp.path().string();
}

TEST(WindowsGolden, ToolCasesPassOnSeveralWorkers) {
  // Default worker count; the seven tool cases run side by side, each with its
  // own tool processes, pipes and isolated home.
  PrivateTemp temp;
  const selftest::ProgramResult run = run_golden(GOLDEN_QUORL_TOOL, {"--skip", "deliver"}, temp);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  const std::string actual = mask(run.out);
  EXPECT_NE(actual.find("\ntest result: ok. 7 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; "
                        "finished in <time>\n\n"),
            std::string::npos)
      << actual;
  EXPECT_TRUE(temp.empty()) << "left behind in " << temp.path().string();
}

TEST(WindowsGolden, MissingToolIsTheSystemsFileNotFound) {
  PrivateTemp temp;
  const fs::path missing = temp.path() / "no-quorl-here.exe";
  const selftest::ProgramResult run = run_golden(missing.string(), {"--test-threads", "1", "--exact", "golden_stop_all"}, temp);
  EXPECT_EQ(run.status, 101);
  // The system's text differs between Windows and Wine; the code and kind do not.
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("failed to run quorl.sh stop --all: Os \\{ code: 2, kind: NotFound, message: \"[^\"]+\" \\}\n")))
      << run.out;
}

TEST(WindowsGolden, EmptyQuorlBinaryIsAProgramPathWithoutAFileName) {
  PrivateTemp temp;
  const selftest::ProgramResult run = run_golden("", {"--test-threads", "1", "--exact", "golden_stop_all"}, temp);
  EXPECT_EQ(run.status, 101);
  EXPECT_NE(run.out.find("failed to run quorl.sh stop --all: Error { kind: InvalidInput, message: \"program path "
                         "has no file name\" }\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace golden

#endif  // _WIN32
