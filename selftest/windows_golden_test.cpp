// golden_quorl.exe run whole under Wine (or Windows) against the Windows build of
// the reference tool. Wine has no "bash" on its search path, so the two shell
// pipeline cases must fail at their start with the "program not found" error;
// every other case passes. The whole report is compared, with only the thread ids
// and the run time masked.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/remove_dir.h"
#include "support/golden_report.h"
#include "support/waiting.h"
#include "testing/run_program.h"
#include "support/whole_run.h"
#include "testing/windows_wine.h"
#include "fixtures/windows/standin.h"
#include "text/path.h"

namespace golden {
namespace {

namespace fs = std::filesystem;
using test_support::expected_report;
using test_support::failure;
using test_support::kCaseNames;
using test_support::kNote;
using test_support::mask;

const std::string kProgramNotFound = R"(Error { kind: NotFound, message: "program not found" })";

using test_support::TempFolder;

test_support::ProgramResult run_golden(const std::string& tool, const std::vector<std::string>& arguments,
                                       const TempFolder& temp, test_support::EnvChanges env = {}) {
  env.emplace_back("QUORL_BINARY", tool);
  const test_support::EnvChanges temp_variables = test_support::temp_env(temp);
  env.insert(env.end(), temp_variables.begin(), temp_variables.end());
  return test_support::run_program(GOLDEN_QUORL_EXE, arguments, test_support::runner_env(env));
}

TEST(WindowsGolden, NineCasesUnderWineWithTheWindowsTool) {
  TempFolder temp;
  const test_support::ProgramResult run = run_golden(GOLDEN_QUORL_TOOL, {"--test-threads", "1"}, temp);
  const std::string expected = expected_report({
      {"golden_deliver", failure("golden_deliver", "241:10", "deliver failed: " + kProgramNotFound)},
      {"golden_deliver_no_target",
       failure("golden_deliver_no_target", "279:10", "deliver_no_target failed: " + kProgramNotFound)},
  });
  const std::string actual = mask(run.out);
  EXPECT_TRUE(actual == expected) << test_support::text_diff(expected, actual);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(temp.empty()) << "left behind in " << path_to_utf8(temp.path());
}

TEST(WindowsGolden, ToolCasesPassOnSeveralWorkers) {
  // Default worker count; the seven tool cases run side by side, each with its
  // own tool processes, pipes and isolated home.
  TempFolder temp;
  const test_support::ProgramResult run = run_golden(GOLDEN_QUORL_TOOL, {"--skip", "deliver"}, temp);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  const std::string actual = mask(run.out);
  EXPECT_NE(actual.find("\ntest result: ok. " + test_support::case_count(2) +
                        " passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; finished in <time>\n\n"),
            std::string::npos)
      << actual;
  EXPECT_TRUE(temp.empty()) << "left behind in " << path_to_utf8(temp.path());
}

TEST(WindowsGolden, MissingToolIsTheSystemsFileNotFound) {
  TempFolder temp;
  const fs::path missing = temp.path() / "no-quorl-here.exe";
  const test_support::ProgramResult run =
      run_golden(path_to_utf8(missing), {"--test-threads", "1", "--exact", "golden_stop_all"}, temp);
  EXPECT_EQ(run.status, 101);
  // The system's text differs between Windows and Wine; the code and kind do not.
  EXPECT_TRUE(std::regex_search(
      run.out,
      std::regex("failed to run quorl.sh stop --all: Os \\{ code: 2, kind: NotFound, message: \"[^\"]+\" \\}\n")))
      << run.out;
}

TEST(WindowsGolden, EmptyQuorlBinaryIsAProgramPathWithoutAFileName) {
  TempFolder temp;
  const test_support::ProgramResult run = run_golden("", {"--test-threads", "1", "--exact", "golden_stop_all"}, temp);
  EXPECT_EQ(run.status, 101);
  EXPECT_NE(run.out.find("failed to run quorl.sh stop --all: Error { kind: InvalidInput, message: \"program path "
                         "has no file name\" }\n"),
            std::string::npos)
      << run.out;
}

// --- stand-ins compiled for Windows ------------------------------------------------

using test_support::expect_whole_run;
using test_support::with_bash_standin;

const fs::path kBrokenTool = path_from_utf8(GOLDEN_PROGRAMS_DIR "/broken_quorl.exe");

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The failure-text table of the Linux run, with the compiled broken tool; the
// pipelines run the reference tool through the stand-in shell, as bash runs it
// there. Windows adds an exit code above 2147483647, read as a negative number.
// One test a tool, so that the whole runs share the test slots.
std::vector<test_support::BrokenTool> windows_broken_tools() {
  std::vector<test_support::BrokenTool> tools = test_support::broken_tools();
  tools.push_back({"setup_exits_one",
                   {{"golden_setup", failure("golden_setup", "202:5",
                                             "assertion `left == right` failed: exit code mismatch for setup\n"
                                             "  left: 1\n"
                                             " right: 0")}}});
  tools.push_back({"setup_status_above_int_max",
                   {{"golden_setup", failure("golden_setup", "202:5",
                                             "assertion `left == right` failed: exit code mismatch for setup\n"
                                             "  left: -1294967296\n"
                                             " right: 0")}}});
  return tools;
}

class BrokenTools : public ::testing::TestWithParam<test_support::BrokenTool> {};

TEST_P(BrokenTools, FailTheirCaseWithTheExactText) {
  const test_support::BrokenTool& broken = GetParam();
  TempFolder temp;
  TempFolder logs;
  test_support::EnvChanges env = with_bash_standin(logs.path() / "bash.log", GOLDEN_QUORL_TOOL);
  env.emplace_back("REAL_QUORL", GOLDEN_QUORL_TOOL);
  env.emplace_back("BROKEN_QUORL", std::string(broken.tool));
  const test_support::ProgramResult run = run_golden(path_to_utf8(kBrokenTool), {"--test-threads", "1"}, temp, env);
  expect_whole_run(run, expected_report(broken.failures), broken.failures.empty() ? 0 : 101, temp);
}

INSTANTIATE_TEST_SUITE_P(WindowsGolden, BrokenTools, ::testing::ValuesIn(windows_broken_tools()),
                         [](const ::testing::TestParamInfo<test_support::BrokenTool>& info) {
                           return std::string(info.param.tool);
                         });

// A run that ends at its first failure does not wait for the cases it leaves
// behind, nor for the processes their tools started in their homes: those
// would sleep for two minutes, and the run ends well before (a generous bound
// for Wine on a loaded machine; it only tells an end from a wait). Nothing is
// left in the temporary folder.
TEST(WindowsGolden, FailFastEndsWithoutWaitingForTheCasesItLeaves) {
  TempFolder temp;
  const auto started = std::chrono::steady_clock::now();
  const test_support::ProgramResult run = run_golden(
      path_to_utf8(kBrokenTool), {"-Z", "unstable-options", "--fail-fast", "--test-threads", "4", "--skip", "deliver"},
      temp,
      {{"REAL_QUORL", GOLDEN_QUORL_TOOL}, {"BROKEN_QUORL", "setup_fails_others_sleep"}, {"GOLDEN_UNSTABLE", "1"}});
  const auto took = std::chrono::steady_clock::now() - started;
  test_support::expect_early_end_within(run, took, std::chrono::seconds(60));
  EXPECT_TRUE(temp.empty()) << "left behind in " << path_to_utf8(temp.path());
}

// The shell gets "-c" and the pipeline text with the default tool's
// forward-slash path, and the five variables of the tool environment built from
// that path; the two pipeline cases then pass.
TEST(WindowsGolden, PipelinesHandBashTheirTextAndTheToolEnvironment) {
  TempFolder temp;
  TempFolder logs;
  const fs::path log = logs.path() / "bash.log";
  // The stand-in runs the pipelines with the Windows tool: the default tool path
  // of this build names the Linux one, whose exit code a Windows process does not
  // get.
  const test_support::ProgramResult run =
      run_golden(GOLDEN_QUORL_TOOL, {"--test-threads", "1"}, temp, with_bash_standin(log, GOLDEN_QUORL_TOOL));
  expect_whole_run(run, expected_report({}), 0, temp);

  // Each case's home is a fresh folder in the temporary folder; the rest is
  // fixed.
  const std::string recorded = read_text(log);
  const std::regex home_line("\nHOME=([^\n]*)\n");
  std::vector<std::string> homes;
  for (std::sregex_iterator it(recorded.begin(), recorded.end(), home_line), end; it != end; ++it) {
    homes.push_back((*it)[1]);
  }
  ASSERT_EQ(homes.size(), 2u) << recorded;
  const std::regex home_form(
      std::regex_replace(path_to_utf8(temp.path()), std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") +
      R"(\\\.tmp[A-Za-z0-9]{6})");
  for (const std::string& home : homes) EXPECT_TRUE(std::regex_match(home, home_form)) << home;
  const std::string tool = GOLDEN_SOURCE_DIR "/target/debug/quorl.exe";
  const auto entry = [&](const std::string& home, const std::string& text) {
    return "argument: -c\nargument: " + text + "\nHOME=" + home + "\nUSERPROFILE=" + home + "\nVQM_HOME=" + home +
           "\\.vqm\nQUORL=" + tool + "\nLIVE=" + tool + " live\n\n";
  };
  // In the pipeline text the path is one shell word: as it is when it holds only
  // plain characters, else in single quotes (a clone's path may hold a space).
  std::string word = tool;
  if (!std::regex_match(tool, std::regex("[A-Za-z0-9/._+:,@%-]+"))) {
    word = "'" + std::regex_replace(tool, std::regex("'"), R"('\'')") + "'";
  }
  EXPECT_EQ(recorded, entry(homes[0], "echo 'hello world' | " + word + " deliver recvr senderid") +
                          entry(homes[1], "echo 'msg' | " + word + " deliver nosuchid fromid"));
}

// Paths outside ASCII reach the system as they are: the tool QUORL_BINARY
// names, and the log file of --logfile.
TEST(WindowsGolden, QuorlBinaryAndLogfileWithLettersOutsideAscii) {
  TempFolder temp;
  TempFolder files;
  const fs::path folder = files.path() / path_from_utf8("outil \xC3\xA9-\xD1\x82\xD0\xB5\xD1\x81\xD1\x82");
  fs::create_directory(folder);
  const fs::path tool = folder / "quorl.exe";
  fs::copy_file(path_from_utf8(GOLDEN_QUORL_TOOL), tool);
  const test_support::ProgramResult run = run_golden(path_to_utf8(tool), {"--skip", "deliver"}, temp);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(mask(run.out).find("\ntest result: ok. " + test_support::case_count(2) + " passed; 0 failed;"),
            std::string::npos)
      << run.out;

  const fs::path logfile = folder / path_from_utf8("\xC3\xA9-\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.log");
  const test_support::ProgramResult listed =
      run_golden(path_to_utf8(tool), {"--list", "--logfile", path_to_utf8(logfile)}, temp);
  EXPECT_EQ(listed.status, 0) << listed.out;
  std::string expected_log;
  for (const std::string& name : kCaseNames) expected_log += "test " + name + "\n";
  EXPECT_EQ(read_text(logfile), expected_log);
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"quorl.exe", L"\u00E9-\u0442\u0435\u0441\u0442.log"}));
  EXPECT_TRUE(temp.empty()) << "left behind in " << path_to_utf8(temp.path());
}

// Wine opens what a link of its host names even when asked for the link itself,
// and deletes that instead; the removal sees it (the open entry's final path is
// elsewhere) and leaves such a link, and with it the home, in place. A host link
// to a file shows as a plain file there. On Windows the links go as links.
const bool wine_keeps_host_links = test_support::running_under_wine();

// A tool that leaves links to a folder and to a file outside its home, and
// read-only entries: every case passes, the outside folder is as it was, and no
// home is left (under Wine: none but the links).
TEST(WindowsGolden, HomesWithLinksAndReadOnlyEntriesGoAndTheOutsideStays) {
  TempFolder temp;
  TempFolder files;
  const fs::path outside = files.path() / "outside";
  fs::create_directories(outside / "inner");
  std::ofstream(outside / "keep.txt", std::ios::binary) << "outside\n";
  ASSERT_TRUE(SetFileAttributesW((outside / "keep.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  const DWORD keep_attributes = GetFileAttributesW((outside / "keep.txt").c_str());
  const fs::path log = files.path() / "links.log";
  test_support::EnvChanges env = with_bash_standin(files.path() / "bash.log", GOLDEN_QUORL_TOOL);
  env.emplace_back("REAL_QUORL", GOLDEN_QUORL_TOOL);
  env.emplace_back("BROKEN_QUORL", "leaves_links");
  env.emplace_back("OUTSIDE", path_to_utf8(outside));
  env.emplace_back("LINKS_LOG", path_to_utf8(log));
  const test_support::ProgramResult run = run_golden(path_to_utf8(kBrokenTool), {"--test-threads", "1"}, temp, env);

  std::vector<fs::path> homes;
  std::istringstream logged(read_text(log));
  for (std::string line; std::getline(logged, line);) homes.push_back(path_from_utf8(line));
  if (homes.empty() && !test_support::running_under_wine()) {
    GTEST_SKIP() << "no symbolic links made: they need developer mode or the right to create them";
  }
  EXPECT_EQ(homes.size(), 2u) << "the cases that run the tool's setup fill their homes";
  const std::string actual = mask(run.out);
  const std::string expected = expected_report({});
  EXPECT_TRUE(actual == expected) << test_support::text_diff(expected, actual);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);

  EXPECT_EQ(read_text(outside / "keep.txt"), "outside\n");
  EXPECT_EQ(GetFileAttributesW((outside / "keep.txt").c_str()), keep_attributes);
  EXPECT_TRUE(keep_attributes & FILE_ATTRIBUTE_READONLY);
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(outside)) names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"inner", L"keep.txt"}));

  if (wine_keeps_host_links) {
    for (const fs::path& home : homes) {
      std::vector<std::wstring> left;
      for (const auto& entry : fs::directory_iterator(home)) left.push_back(entry.path().filename().native());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, (std::vector<std::wstring>{L"outside_file", L"outside_folder"})) << path_to_utf8(home);
      standin::run_host(L"Z:\\bin\\rm",
                        {standin::host_path(home / "outside_file"), standin::host_path(home / "outside_folder")});
      for (int tries = 0; tries < 1000 && !fs::is_empty(home); ++tries) Sleep(10);
      EXPECT_TRUE(remove_dir_all_quietly(home)) << path_to_utf8(home);
    }
  }
  EXPECT_TRUE(temp.empty()) << "left behind in " << path_to_utf8(temp.path());
}

// A tool whose setup leaves a process holding a file in its home, without
// sharing deletion, until the run ends: the removal gives up on those homes
// after its few seconds, and the run reports exactly as if nothing had
// happened. The homes stay until the run's end has ended their holders.
TEST(WindowsGolden, AHomeHeldForTheWholeRunStaysQuietly) {
  TempFolder temp;
  TempFolder files;
  const fs::path log = files.path() / "holds.log";
  test_support::EnvChanges env = with_bash_standin(files.path() / "bash.log", GOLDEN_QUORL_TOOL);
  env.emplace_back("REAL_QUORL", GOLDEN_QUORL_TOOL);
  env.emplace_back("BROKEN_QUORL", "leaves_a_holder");
  env.emplace_back("HOLDS_LOG", path_to_utf8(log));
  const auto start = std::chrono::steady_clock::now();
  const test_support::ProgramResult run = run_golden(path_to_utf8(kBrokenTool), {"--test-threads", "1"}, temp, env);
  // Two homes given up after three seconds each, and a generous margin for a
  // loaded machine: a removal that waited for the holders would wait until the
  // run's end, which never comes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));

  const std::string actual = mask(run.out);
  const std::string expected = expected_report({});
  EXPECT_TRUE(actual == expected) << test_support::text_diff(expected, actual);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  std::vector<fs::path> homes;
  std::istringstream logged(read_text(log));
  for (std::string line; std::getline(logged, line);) homes.push_back(path_from_utf8(line));
  EXPECT_EQ(homes.size(), 2u) << "the cases that run the tool's setup hold their homes";
  for (const fs::path& home : homes) {
    EXPECT_EQ(read_text(home / "held.txt"), "held\n") << path_to_utf8(home);
    // The holder is ended with the run's job; its handle closes soon after.
    EXPECT_TRUE(test_support::eventually([&] { return remove_dir_all_quietly(home); })) << path_to_utf8(home);
  }
  EXPECT_TRUE(temp.empty()) << "left behind in " << path_to_utf8(temp.path());
}

}  // namespace
}  // namespace golden

#endif  // _WIN32
