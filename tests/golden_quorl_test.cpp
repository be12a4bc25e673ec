// The pieces under the golden cases: exit code files, the isolated home and its
// settings file, the tool command and the shell pipeline, and the cases
// themselves run in-process against the reference tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/temp_dir.h"
#include "runner/capture.h"
#include "text/debug.h"
#include "runner/failure.h"
#include "runner/project.h"
#include "runner/run.h"
#include "text/utf8.h"
#include "tests/golden_quorl.h"
#include "testing/run_program.h"
#include "testing/temp_folder.h"
#include "tests/golden_support.h"
#include "testing/scoped_env.h"

namespace fs = std::filesystem;
using namespace golden_quorl;

namespace {

using golden::test_support::ScopedEnv;

// Runs `body` with the calling thread's output captured, the way a case worker
// does, and gives the failure report it wrote (empty when it did not fail).
struct Ending {
  // Set when the body threw golden::Panic. Another kind of exception is not turned into an Ending
  // and passes on to the caller. An EXPECT that fails inside the body does not set it either,
  // since it goes to GoogleTest and not through a panic.
  bool failed = false;
  std::string message;
  std::string report;
};
template <class F>
Ending run_captured(F&& body) {
  auto buffer = std::make_shared<golden::CaptureBuffer>();
  auto previous = golden::set_current_capture(buffer);
  Ending ending;
  try {
    body();
  } catch (const golden::Panic& panic) {
    ending.failed = true;
    ending.message = panic.message;
  }
  // The former capture goes back before the snapshot is taken, so what this thread writes from
  // here on no longer lands in this buffer, and the report holds what came up to the end of the
  // body, including what was written on the way to a panic.
  golden::set_current_capture(previous);
  ending.report = buffer->snapshot();
  return ending;
}

// The number in parentheses differs from run to run, so reports can be compared only without it:
// "thread 'main' (4711) panicked at" becomes "thread 'main' (<id>) panicked at". Digits elsewhere
// in the text stay.
std::string mask_thread_id(std::string text) {
  static const std::regex id(R"(\(\d+\) panicked at)");
  return std::regex_replace(text, id, "(<id>) panicked at");
}

// The default tool's path as settings, environment and pipeline should spell it, with forward
// slashes on Windows too. The .exe ending is there on both platforms. Outside Windows it is built
// from the compiled-in source folder, so it also checks the project root found at run time.
std::string expected_tool_text() {
#ifdef _WIN32
  return forward_slashes(golden::project_root()) + "/target/debug/quorl.exe";
#else
  return std::string(GOLDEN_SOURCE_DIR) + "/target/debug/quorl.exe";
#endif
}

// Files and folders at any depth, as paths relative to dir with forward slashes on each platform.
// Directory iteration has no fixed order, hence the sort before a list is compared.
std::vector<std::string> entries_below(const fs::path& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    entries.push_back(entry.path().lexically_relative(dir).generic_string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// --- exit code files -----------------------------------------------------------

struct ExitCodeRow {
  std::string_view content;
  std::optional<std::int32_t> value;
  // Rows that expect a value can leave this out, as the loop looks at it only in the failure
  // branch.
  golden::IntErrorKind kind = golden::IntErrorKind::Empty;  // when value is absent
};

TEST(GoldenExitCode, ContentIsTrimmedThenParsedAsI32) {
  using golden::IntErrorKind;
  // Some literals are split in two because a hex escape takes in each hex digit that follows:
  // unsplit, "\x85" and "5" would read as one escape. The smallest value is written as -2147483647
  // - 1 because 2147483648 alone does not fit a 32-bit int. In "99999999999x" the tenth digit
  // already exceeds 2147483647, so the overflow is reported before the x is reached.
  const ExitCodeRow rows[] = {
      {"0\n", 0},
      {" 2 \r\n", 2},
      {"+3", 3},
      {"-1", -1},
      {"\t\v\f 7\n\n", 7},
      {"\xC2\x85"
       "5\xE3\x80\x80",
       5},  // U+0085 and U+3000 are white space
      {"\xC2\xA0"
       "6\xE2\x80\xA8",
       6},  // U+00A0 and U+2028 too
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"007", 7},
      {"-0", 0},
      {"", std::nullopt, IntErrorKind::Empty},
      {" \r\n\t", std::nullopt, IntErrorKind::Empty},
      {"\xE3\x80\x80", std::nullopt, IntErrorKind::Empty},
      {"1 2", std::nullopt, IntErrorKind::InvalidDigit},
      {"0x1F", std::nullopt, IntErrorKind::InvalidDigit},
      {"+", std::nullopt, IntErrorKind::InvalidDigit},
      {"-", std::nullopt, IntErrorKind::InvalidDigit},
      {"+-1", std::nullopt, IntErrorKind::InvalidDigit},
      {"--1", std::nullopt, IntErrorKind::InvalidDigit},
      {"1_000", std::nullopt, IntErrorKind::InvalidDigit},
      {"\xEF\xBB\xBF"
       "0",
       std::nullopt, IntErrorKind::InvalidDigit},              // a byte-order mark is no white space
      {"\xD9\xA3", std::nullopt, IntErrorKind::InvalidDigit},  // only ASCII digits count
      {"2147483648", std::nullopt, IntErrorKind::PosOverflow},
      {"99999999999999999999999", std::nullopt, IntErrorKind::PosOverflow},
      {"99999999999x", std::nullopt, IntErrorKind::PosOverflow},  // the first problem from the left
      {"-2147483649", std::nullopt, IntErrorKind::NegOverflow},
      {"-99999999999999999999999", std::nullopt, IntErrorKind::NegOverflow},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(golden::debug_bytes(row.content));
    // White space is taken off at the ends only. " \r\n\t" is therefore empty by the time it is
    // parsed and gives Empty, while the space inside "1 2" is still there and gives InvalidDigit.
    const auto parsed = parse_i32(golden::trim_unicode_whitespace(row.content));
    if (row.value) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().debug();
      EXPECT_EQ(*parsed, *row.value);
    } else {
      ASSERT_FALSE(parsed.has_value()) << *parsed;
      EXPECT_EQ(parsed.error().kind, row.kind) << parsed.error().debug();
    }
  }
}

// The codes are written out here a second time so that a golden file changed by an update run does
// not silently become the new truth: this list has to be changed with it. The names are those of
// the files, without the golden_ prefix of the cases.
TEST(GoldenExitCode, GoldenFilesHoldTheReferenceToolsCodes) {
  const std::pair<std::string_view, std::int32_t> codes[] = {
      {"list_empty", 0},
      {"unknown_cmd", 2},
      {"stop_nonexistent", 0},
      {"cleanup_session_empty", 0},
      {"session_resume_empty", 0},
      {"setup", 0},
      {"deliver", 0},
      {"deliver_no_target", 1},
      {"stop_all", 0},
  };
  for (const auto& [name, code] : codes) EXPECT_EQ(golden_exit_code(name), code) << name;
  EXPECT_EQ(golden_stdout("list_empty"), "");
}

// Path equality goes by elements and treats both Windows separators alike, so the first check
// cannot see how the folder was joined. The second compares the text after the root: one native
// separator at the joint, then the appended part with its forward slashes. This spelling shows up
// in the read failure messages.
TEST(GoldenExitCode, GoldenFolderIsJoinedInOnePiece) {
  EXPECT_EQ(golden_dir(), golden::project_root() / "tests/golden/quorl");
  EXPECT_EQ(path_display(golden_dir()).substr(path_display(golden::project_root()).size()),
#ifdef _WIN32
            "\\tests/golden/quorl"
#else
            "/tests/golden/quorl"
#endif
  );
}

TEST(GoldenExitCode, MissingFilesFailWithTheReadFailureAtTheirPositions) {
  const std::string dir = path_display(golden_dir());
  // Error number 2 means a missing file on POSIX and on Windows alike, so one number gives the
  // expected system text on both.
  const std::string not_found = golden::IoError::from_os(2).display();
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  // The positions are those of the two read failures in kPositions of the layout test. When a line
  // moves in the case file, both places have to follow.
  const struct {
    std::function<void()> read;
    std::string message;
    std::string_view position;
  } rows[] = {
      {[] { golden_exit_code("no_such_case"); }, "Failed to read " + dir + sep + "no_such_case.exitcode: " + not_found,
       "70:29"},
      {[] { golden_stdout("no_such_case"); }, "Failed to read " + dir + sep + "no_such_case.stdout: " + not_found,
       "78:29"},
  };
  for (const auto& row : rows) {
    const Ending ending = run_captured(row.read);
    ASSERT_TRUE(ending.failed);
    EXPECT_EQ(ending.message, row.message);
    // The backtrace note may follow, once per process.
    const std::string report =
        "\nthread 'main' (<id>) panicked at tests\\golden_quorl.cpp:" + std::string(row.position) + ":\n" +
        row.message + "\n";
    // Masking comes before the cut, because the length is that of the expected text with <id> in
    // it; a real thread number of another length would shift the end.
    EXPECT_EQ(mask_thread_id(ending.report).substr(0, report.size()), report);
  }
}

// The byte 0xFF occurs in no valid UTF-8 text, so decoding must fail even though the file itself
// can be read. That failure has a message of its own instead of a system error.
TEST(GoldenExitCode, TextThatIsNotUtf8IsAReadFailure) {
  const golden::test_support::TempFolder folder;
  const fs::path file = folder.path() / "bad.exitcode";
  ASSERT_TRUE(save_file(file, "0\xFF\n").has_value());
  const auto text = read_utf8_text(file);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().display(), "stream did not contain valid UTF-8");
  EXPECT_EQ(text.error().debug(), "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
  // Bytes are bytes: the stdout file is never decoded.
  EXPECT_EQ(read_file(file).value(), "0\xFF\n");
}

// --- isolated home -------------------------------------------------------------

TEST(IsolatedHome, HoldsOnlyTheSettingsFileAndIsRemovedAtTheEnd) {
  // Declared outside the block so that the path is still known after the handle has been
  // destroyed.
  fs::path where;
  {
    auto home = isolated_home();
    where = home.path().fs_path();
    // Asks whether both names lead to the same folder, so a temporary folder reached through a
    // symbolic link or spelled differently still matches. Comparing the paths as text would fail
    // there.
    EXPECT_TRUE(fs::equivalent(where.parent_path(), golden::system_temp_dir())) << where;
    EXPECT_TRUE(std::regex_match(where.filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << where;
    // Nothing else: in particular no .vqm, which the tool creates when it needs it.
    EXPECT_EQ(entries_below(where), (std::vector<std::string>{".claude", ".claude/settings.json"}));
    EXPECT_FALSE(home.path().join(".vqm").exists());

    const std::string tool = expected_tool_text();
    // The whole text is compared, so key order, the lack of spaces and the missing final newline
    // all count. The tool path is inserted unescaped, which matches as long as json_escaped leaves
    // it unchanged.
    EXPECT_EQ(read_file(where / ".claude" / "settings.json").value(),
              R"({"env":{"QUORL":")" + tool + R"(","LIVE":")" + tool + R"( live"},"hooks":{}})");
  }
  // No exception is in flight when the block ends, so release() takes the removing branch, even
  // with GOLDEN_KEEP_HOME set.
  EXPECT_FALSE(fs::exists(where));
}

// The settings differ here from tool_command, which does follow QUORL_BINARY: the file names the
// default tool even when the command starts another one.
TEST(IsolatedHome, SettingsNameTheDefaultToolWhateverQuorlBinarySays) {
  ScopedEnv tool("QUORL_BINARY", "/somewhere/else/quorl");
  auto home = isolated_home();
  const std::string settings = read_file(home.path().join(".claude/settings.json").fs_path()).value();
  EXPECT_NE(settings.find(expected_tool_text()), std::string::npos) << settings;
  EXPECT_EQ(settings.find("somewhere"), std::string::npos) << settings;
}

TEST(IsolatedHome, MovingTheHandleKeepsTheFolderUntilTheLastOwnerEnds) {
  fs::path where;
  {
    auto first = isolated_home();
    where = first.path().fs_path();
    // The move empties the path in first, so its destructor finds nothing to remove. Without that,
    // the folder would be removed while second still owns it.
    IsolatedHome second = std::move(first);
    EXPECT_TRUE(fs::exists(where));
    IsolatedHome third = isolated_home();
    const fs::path replaced = third.path().fs_path();
    // Assignment releases the folder third already had and then takes over the other, which is why
    // replaced is gone at once while where lives on. At the end of the block third alone still
    // holds a path.
    third = std::move(second);
    EXPECT_FALSE(fs::exists(replaced));
    EXPECT_TRUE(fs::exists(where));
  }
  EXPECT_FALSE(fs::exists(where));
}

// An early end of the run may remove a case's home between its creation and
// the folders the case makes in it (the clean-up does not wait for the case's
// thread): making one then fails, and the home is not brought back to be left
// behind.
TEST(IsolatedHome, AHomeRemovedUnderTheCaseIsNotMadeAgain) {
  const golden::test_support::TempFolder tmp;
  // Points the temporary folder at tmp, so that the homes made below lie in it and tmp.entries()
  // would show one brought back. Declared after tmp, it is undone before tmp is removed.
  const ScopedEnv in_tmp(golden::test_support::temp_env(tmp));
  const auto home = golden::create_recorded_dir(".tmp", 6);
  ASSERT_TRUE(home.has_value()) << home.error().debug();
  golden::remove_recorded_dir(*home);

  // The parent is gone, so this must report NotFound. Creating missing parents as well would make
  // the home anew, with no one left to remove it.
  const auto made = create_in_home(*home / ".claude");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind(), golden::ErrorKind::NotFound) << made.error().debug();
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
  // A home still there gets its folder, and one already made is fine.
  const auto again = golden::create_recorded_dir(".tmp", 6);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_TRUE(create_in_home(*again / ".claude").has_value());
  // The same call a second time: a folder that already exists counts as success.
  EXPECT_TRUE(create_in_home(*again / ".claude").has_value());
  EXPECT_TRUE(fs::is_directory(*again / ".claude"));
  // create_recorded_dir hands back a path and not an IsolatedHome, so no destructor cleans up and
  // the test removes the folder itself.
  golden::remove_recorded_dir(*again);
}

#ifndef _WIN32
TEST(IsolatedHome, AMissingTemporaryFolderFailsAtTheFirstUnwrap) {
  // No folder can be made below a parent that does not exist, so isolated_home() fails at its
  // first step, the one kPositions holds at 33:35.
  ScopedEnv tmp("TMPDIR", "/nonexistent-golden-quorl-tmp");
  const Ending ending = run_captured([] { isolated_home(); });
  ASSERT_TRUE(ending.failed);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(ending.message.rfind(std::string(golden::kUnwrapErrorText) + ": ", 0), 0u) << ending.message;
  EXPECT_NE(ending.message.find("NotFound"), std::string::npos) << ending.message;
  EXPECT_NE(ending.report.find(" panicked at tests\\golden_quorl.cpp:33:35:\n"), std::string::npos) << ending.report;
}
#endif

// --- paths, tool command, pipeline ------------------------------------------------

TEST(ToolPath, DefaultToolLiesUnderTheProjectRoot) {
  EXPECT_EQ(default_tool_path(), golden::project_root() / "target" / "debug" / "quorl.exe");
  EXPECT_EQ(forward_slashes(default_tool_path()), expected_tool_text());
}

TEST(ToolPath, ForwardSlashesReplaceEveryBackslashAndNothingElse) {
  // Outside Windows a backslash is an ordinary character in a file name, not a separator. The same
  // result on both platforms shows that the replacement works on the text and not on path
  // elements.
  EXPECT_EQ(forward_slashes(fs::path("C:\\x\\target\\debug\\quorl.exe")), "C:/x/target/debug/quorl.exe");
  EXPECT_EQ(forward_slashes(fs::path("C:\\p/tests/golden/quorl\\setup.exitcode")),
            "C:/p/tests/golden/quorl/setup.exitcode");
  EXPECT_EQ(forward_slashes(path_from_utf8("/a b/it's/\xC3\xA9")), "/a b/it's/\xC3\xA9");
#ifndef _WIN32
  EXPECT_EQ(forward_slashes(fs::path("/x/\xFF/y")), "/x/\xEF\xBF\xBD/y");  // shown with U+FFFD
#endif
}

using EnvList = std::vector<std::pair<std::string, std::string>>;

// The lists are compared as vectors, so the order of the pairs counts as well as their content.
// QUORL and LIVE carry the same tool, LIVE with " live" after it.
EnvList tool_env(const fs::path& home, const std::string& tool) {
  return {{"HOME", home.string()},
          {"USERPROFILE", home.string()},
          {"VQM_HOME", (home / ".vqm").string()},
          {"QUORL", tool},
          {"LIVE", tool + " live"}};
}

TEST(ToolCommand, CarriesTheFiveVariablesInOrder) {
  // Takes away a value the developer's own environment may hold, which would otherwise replace the
  // default tool expected below.
  ScopedEnv unset("QUORL_BINARY", std::nullopt);
  const Path home(fs::path("/h/.tmpAbC123"));
  const auto command = tool_command(home);
  EXPECT_EQ(command.program(), default_tool_path());
  EXPECT_TRUE(command.args().empty());
  EXPECT_EQ(command.env_additions(), tool_env(home.fs_path(), expected_tool_text()));
}

TEST(ToolCommand, QuorlBinaryIsTakenVerbatimAndReadAtEachCall) {
  const Path home(fs::path("/h/.tmpAbC123"));
  {
    ScopedEnv tool("QUORL_BINARY", "/opt/other tools/quorl");
    const auto command = tool_command(home);
    EXPECT_EQ(command.program(), fs::path("/opt/other tools/quorl"));
    EXPECT_EQ(command.env_additions(), tool_env(home.fs_path(), "/opt/other tools/quorl"));
  }
  {
    ScopedEnv tool("QUORL_BINARY", std::nullopt);
    EXPECT_EQ(tool_command(home).program(), default_tool_path());
  }
#ifndef _WIN32
  {
    // A variable that is set but empty still counts as set: the program becomes the empty path and
    // not the default tool.
    ScopedEnv tool("QUORL_BINARY", "");
    EXPECT_EQ(tool_command(home).program(), fs::path());
  }
  {
    ScopedEnv tool("QUORL_BINARY", "/opt/\xFF/quorl");  // not Unicode: ignored
    EXPECT_EQ(tool_command(home).program(), default_tool_path());
  }
#endif
}

TEST(ShellPipeline, InsertsTheDefaultToolIntoTheCommandText) {
  // Unlike tool_command, the pipeline keeps to the default tool, both in the command text and in
  // the QUORL and LIVE variables checked at the end.
  ScopedEnv other("QUORL_BINARY", "/opt/other/quorl");  // never used by the pipeline
  const Path home(fs::path("/h/.tmpAbC123"));
  const auto command = shell_pipeline(home, "echo 'hello world' | ", " deliver recvr senderid");
  EXPECT_EQ(command.program(), fs::path("bash"));
  const std::string tool = expected_tool_text();
  // The tool's path goes in as one shell word: as it is when it holds only plain
  // characters (ShellQuoting.* shows which), quoted when the clone's folders hold
  // a space or a shell character.
  EXPECT_EQ(command.args(),
            (std::vector<std::string>{"-c", "echo 'hello world' | " + shell_quoted(tool) + " deliver recvr senderid"}));
  EXPECT_EQ(command.env_additions(), tool_env(home.fs_path(), tool));
}

TEST(ShellQuoting, PlainTextStaysAndEverythingElseIsOneWord) {
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
  // added and the word opened again: /it's/quorl becomes '/it'\''s/quorl'. Empty text needs its
  // two quotes, or the shell would see no word at all. Characters outside ASCII are quoted too.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"/work/p/target/debug/quorl.exe", "/work/p/target/debug/quorl.exe"},
      {"C:/x/a_b-c+d:e,f@g%h.exe", "C:/x/a_b-c+d:e,f@g%h.exe"},
      {"/my project/quorl.exe", "'/my project/quorl.exe'"},
      {"/it's/quorl", "'/it'\\''s/quorl'"},
      {"/x;rm -rf y/quorl", "'/x;rm -rf y/quorl'"},
      {"/$(touch z)/`q`", "'/$(touch z)/`q`'"},
      {"/a\"b\\c", "'/a\"b\\c'"},
      {"/caf\xC3\xA9", "'/caf\xC3\xA9'"},
      {"", "''"},
  };
  for (const auto& [text, quoted] : rows) EXPECT_EQ(shell_quoted(text), quoted) << text;
}

#ifndef _WIN32
// The quoted word reaches the program as the very text, through a real shell.
TEST(ShellQuoting, RoundTripsThroughBash) {
  const std::string_view texts[] = {"/my project/quorl.exe",
                                    "/it's/quorl",
                                    "/x;echo hacked/q",
                                    "/$(id)/`id`/$HOME",
                                    "/a\"b\\c",
                                    "/tab\there",
                                    "/*/?",
                                    "/~x",
                                    "'",
                                    "/caf\xC3\xA9"};
  for (const auto text : texts) {
    // printf %s adds no newline, so the output must equal the text byte for byte. An expanded
    // variable, a matched pattern or a command that ran would change it, and a complaint from the
    // shell would appear on standard error.
    const auto result = golden::Command("bash").arg("-c").arg("printf %s " + shell_quoted(text)).output();
    ASSERT_TRUE(result.has_value()) << result.error().debug();
    EXPECT_EQ(result->stdout_bytes, text);
    EXPECT_EQ(result->stderr_bytes, "");
  }
}
#endif

TEST(JsonEscaping, OrdinaryPathsAreUnchangedOthersStayValidJson) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"C:/x/target/debug/quorl.exe", "C:/x/target/debug/quorl.exe"},
      {"/my project/it's/caf\xC3\xA9", "/my project/it's/caf\xC3\xA9"},
      {"/a\"b", "/a\\\"b"},
      {"/a\\b", "/a\\\\b"},
      {"/a\nb\tc\rd\be\ff", "/a\\nb\\tc\\rd\\be\\ff"},
      {std::string_view("/\x01\x1f\x7f", 4), "/\\u0001\\u001f\\u007f"},
  };
  for (const auto& [text, escaped] : rows) EXPECT_EQ(json_escaped(text), escaped) << text;
}

// --- the cases, in-process ---------------------------------------------------------

TEST(GoldenCasesInProcess, AllNinePassAgainstTheReferenceTool) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: the default tool path holds the Linux tool and the pipelines need bash";
#endif
  // With the variable unset, the cases start the tool whose existence is checked in the next line.
  ScopedEnv unset("QUORL_BINARY", std::nullopt);
  ASSERT_TRUE(fs::exists(default_tool_path())) << "build the quorl target first: " << default_tool_path();
  for (const auto& descriptor : golden_quorl_registry()) {
    // A case passes by returning no value and raising no panic. The checks after it also demand an
    // empty report, so a passing case that writes output fails here.
    const Ending ending = run_captured([&] { EXPECT_EQ(descriptor.run(), std::nullopt); });
    EXPECT_FALSE(ending.failed) << descriptor.name << ": " << ending.report;
    EXPECT_EQ(ending.report, "") << descriptor.name;
  }
}

// A golden file that two cases compare is written for the first of them, with
// what that case observed; the second fails naming both and writes nothing,
// though what it observed differs again.
TEST(GoldenUpdate, SharedFileIsWrittenForTheFirstCaseOnly) {
  // Has to stand before the settings are read from the environment in the next statement. CI is
  // unset so that the result does not depend on where the tests run.
  const ScopedEnv env({{"GOLDEN_UPDATE", "all"}, {"CI", std::nullopt}});
  const auto run = golden::Run::prepare(golden::RunOptions{}, golden::RunnerSettings::from_environment());
  ASSERT_TRUE(run.has_value()) << run.error();
  // Inside the project, as a golden file lies: the tests' build folder lies inside it.
  const golden::test_support::TempFolder folder(golden::path_from_utf8(GOLDEN_BINARY_DIR "/tmp"));
  const fs::path file = folder.path() / "setup.exitcode";
  // The file starts as 0, golden_a observes 1 and golden_b observes 2. Each differs from what the
  // file holds at that moment, so both would have a reason to write; the file must end as 1.
  ASSERT_TRUE(golden::write_file(file, "0\n").has_value());
  // Both on this one thread, as two cases run in place are.
  const auto compare = [&](std::size_t id, const std::string& name, const std::string& observed) {
    // Makes this thread count as the named case until the lambda returns, so the two comparisons
    // belong to different cases although they run on one thread.
    const golden::CaseScope in_case((*run)->open_case(id, name));
    return run_captured([&] {
      (void)updated_golden_file(file, golden::read_file(file), false, observed, "", std::source_location::current());
    });
  };
  // The order decides the outcome: the case that compares first becomes the file's writer, and the
  // next one is refused.
  const Ending first = compare(0, "golden_a", "1\n");
  const Ending second = compare(1, "golden_b", "2\n");
  const std::string shown = golden::project_display(file);
  EXPECT_FALSE(first.failed) << first.report;
  EXPECT_TRUE(second.failed);
  EXPECT_EQ(second.message, shown +
                                " is the golden file of both golden_a and golden_b: two cases never write one file, "
                                "so golden_b does not write it");
  EXPECT_EQ(golden::read_file(file).value(), "1\n");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"setup.exitcode"});
  // One line for the one write; the refused case adds none.
  EXPECT_EQ((*run)->after_run_lines(false), std::vector<std::string>{"updated " + shown});
}

}  // namespace
