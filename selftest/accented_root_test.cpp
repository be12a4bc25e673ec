// The program built for a project root whose name holds a space and letters
// outside ASCII ("projets été (x86)"): the golden files, the default tool, the
// settings it names and the pipelines' tool path are all found there, on Linux
// and under Wine alike. Under Wine the pipelines run through the stand-in
// "bash", which runs the tool their text names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "support/golden_report.h"
#include "testing/run_program.h"
#include "support/whole_run.h"
#include "text/path.h"

namespace golden {
namespace {

namespace fs = std::filesystem;
using test_support::expected_report;
using test_support::kExe;
using test_support::TempFolder;

// The project's golden files and the reference tool, copied to the root the
// program was built for; the folder goes again with the owner.
class AccentedProject {
 public:
  AccentedProject() : root_(path_from_utf8(GOLDEN_ACCENTED_ROOT)) {
    std::error_code ignored;
    fs::remove_all(top(), ignored);  // what a run cut short left
    test_support::copy_golden_project(root_);
  }
  ~AccentedProject() {
    std::error_code ignored;
    fs::remove_all(top(), ignored);
  }
  AccentedProject(const AccentedProject&) = delete;
  AccentedProject& operator=(const AccentedProject&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path top() const { return root_.parent_path(); }
  fs::path root_;
};

TEST(AccentedRoot, NineCasesPassFromTheFolder) {
  const AccentedProject project;
  ASSERT_EQ(project.root().filename(), "proj");
  ASSERT_EQ(path_to_utf8(project.root().parent_path().filename()), "projets \xC3\xA9t\xC3\xA9 (x86)");
  TempFolder temp;
  test_support::EnvChanges env = test_support::temp_env(temp);
  env.emplace_back("QUORL_BINARY", std::nullopt);
#ifdef _WIN32
  TempFolder logs;
  const fs::path log = logs.path() / "bash.log";
  const test_support::EnvChanges standin = test_support::with_bash_standin(log, std::nullopt);
  env.insert(env.end(), standin.begin(), standin.end());
#endif
  const fs::path program = path_from_utf8(std::string(GOLDEN_PROGRAMS_DIR "/golden_quorl_accented") + kExe);
  const test_support::ProgramResult run =
      test_support::run_program(program, {"--test-threads", "1"}, test_support::runner_env(env));
  test_support::expect_whole_run(run, expected_report({}), 0, temp);

#ifdef _WIN32
  // The tool's path stands in the pipeline text with forward slashes and, as it
  // holds a space, quoted for the shell.
  std::string tool = path_to_utf8(project.root() / "target/debug/quorl.exe");
  std::replace(tool.begin(), tool.end(), '\\', '/');
  std::ifstream in(log, std::ios::binary);
  const std::string recorded{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(recorded.find("argument: echo 'hello world' | '" + tool + "' deliver recvr senderid\n"), std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("argument: echo 'msg' | '" + tool + "' deliver nosuchid fromid\n"), std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("\nQUORL=" + tool + "\nLIVE=" + tool + " live\n"), std::string::npos) << recorded;
#endif
}

}  // namespace
}  // namespace golden
