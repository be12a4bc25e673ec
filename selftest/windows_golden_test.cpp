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
#include "support/run_program.h"

namespace golden {
namespace {

namespace fs = std::filesystem;

// Registry order, which is also the sorted order of the failure lists.
const std::vector<std::string> kCases = {
    "golden_cleanup_session_empty", "golden_deliver",     "golden_deliver_no_target",
    "golden_list_empty",            "golden_session_resume_empty", "golden_setup",
    "golden_stop_all",              "golden_stop_nonexistent",     "golden_unknown_cmd",
};

const std::string kNote = "note: run with `GOLDEN_BACKTRACE=1` environment variable to display a backtrace\n";
const std::string kProgramNotFound = R"(Error { kind: NotFound, message: "program not found" })";

std::string mask(std::string text) {
  static const std::regex thread_id(R"(\(\d+\) panicked at )");
  static const std::regex run_time(R"(; finished in \d+\.\d\ds\n)");
  text = std::regex_replace(text, thread_id, "(<id>) panicked at ");
  return std::regex_replace(text, run_time, "; finished in <time>\n");
}

std::string failure(const std::string& name, const std::string& position, const std::string& message) {
  return "\nthread '" + name + "' (<id>) panicked at tests\\golden_quorl.cpp:" + position + ":\n" + message + "\n";
}

// The pretty report of a one-worker run in which exactly the given cases fail
// with the given captured output; the first of them carries the note.
std::string expected_report(const std::map<std::string, std::string>& failures) {
  std::string report = "\nrunning 9 tests\n";
  for (const auto& name : kCases) {
    report += "test " + name + " ... " + (failures.count(name) != 0 ? "FAILED" : "ok") + "\n";
  }
  if (!failures.empty()) {
    report += "\nfailures:\n\n";
    bool first = true;
    for (const auto& [name, output] : failures) {
      report += "---- " + name + " stdout ----\n" + output + (first ? kNote : "") + "\n";
      first = false;
    }
    report += "\nfailures:\n";
    for (const auto& [name, output] : failures) report += "    " + name + "\n";
  }
  const auto failed = failures.size();
  report += std::string("\ntest result: ") + (failed == 0 ? "ok" : "FAILED") + ". " +
            std::to_string(kCases.size() - failed) + " passed; " + std::to_string(failed) +
            " failed; 0 ignored; 0 measured; 0 filtered out; finished in <time>\n\n";
  return report;
}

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
