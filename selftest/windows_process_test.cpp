// Child processes through golden::Command, driven as black boxes: how arguments
// arrive, what the child's environment holds, how it ends. Most of it holds on
// every platform; the Windows endings (stack overflow, fast-fail) and the
// Windows-only start errors are checked where they exist.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testing/windows_wine.h"

namespace golden {
namespace {

// The path of a helper program in GOLDEN_PROGRAMS_DIR. It carries a directory, so the tests that
// use it do not depend on a search for a bare name; those that are about the search build their
// Command from a bare name instead.
std::filesystem::path program(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(GOLDEN_PROGRAMS_DIR) / (name + ".exe");
#else
  return std::filesystem::path(GOLDEN_PROGRAMS_DIR) / name;
#endif
}

// Runs a command that is expected to start. A start that fails is recorded without ending the
// test, and the caller goes on with a default Output, so its own checks may add failures of their
// own. Tests that expect a refusal call output() directly, since here it would count as a failure.
Output run(Command command) {
  IoResult<Output> output = command.output();
  EXPECT_TRUE(output) << output.error().debug();
  return output ? std::move(*output) : Output{};
}

// The bytes expected from argv_echo: each argument followed by a NUL, the last one too. No
// argument can hold a NUL, so the borders are unambiguous and empty arguments stay visible: {"",
// "a"} gives NUL, a, NUL, while an empty list gives no bytes.
std::string nul_joined(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    joined += argument;
    // Appended as a character; as the literal "\0" it would be read as an empty C string and add
    // nothing.
    joined += '\0';
  }
  return joined;
}

TEST(ChildArguments, AwkwardArgumentsArriveUnchanged) {
  const std::vector<std::string> arguments = {
      "",
      "plain",
      "two words",
      " leading and trailing ",
      "tab\tinside",
      "line\nfeed",
      "\"",
      "say \"hi\"",
      "\"\"",
      R"(C:\dir\file.txt)",
      R"(C:\dir\)",
      R"(C:\my dir\)",
      R"(C:\my dir\\)",
      R"(\\server\share\)",
      R"(a\"b)",
      R"(a\\"b)",
      R"(\" \)",
      "\\",
      "\\\\",
      "",
      "%PATH%&|<>^ $HOME `x` 'single'",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "echo 'hello world' | Z:/x/target/debug/quorl.exe deliver recvr senderid",
  };
  Command command(program("argv_echo"));
  for (const std::string& argument : arguments) command.arg(argument);
  const Output output = run(command);
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, nul_joined(arguments));
  EXPECT_EQ(output.stderr_bytes, "");
}

TEST(ChildArguments, NoArgumentsAtAll) {
  const Output output = run(Command(program("argv_echo")));
  EXPECT_EQ(output.status.code, 0);
  // One empty argument passed by mistake would show here as a single NUL byte.
  EXPECT_EQ(output.stdout_bytes, "");
}

// The error for a bare name is a message of kind NotFound, unlike the system error with a code
// that the next test expects for a path.
TEST(ChildStart, BareNameMissingFromTheSearchPath) {
  IoResult<Output> output = Command("golden-no-such-program-anywhere").arg("x").output();
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().debug(), R"(Error { kind: NotFound, message: "program not found" })");
}

TEST(ChildStart, MissingProgramAtAPathIsTheSystemsNotFound) {
  IoResult<Output> output = Command(std::filesystem::path(GOLDEN_PROGRAMS_DIR) / "no-such-program.exe").output();
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().shape(), IoError::Shape::Os);
  // Both ENOENT and Windows's ERROR_FILE_NOT_FOUND are 2, so one check serves every platform.
  EXPECT_EQ(output.error().os_code(), 2);
  EXPECT_EQ(output.error().kind(), ErrorKind::NotFound);
}

// The same refusal, word for word, on every platform; a NUL byte is reported
// before a bad name when one addition has both.
TEST(ChildStart, TextsNoChildCanReceiveAreRefusedBeforeTheStart) {
  const std::string nul_message =
      R"(Error { kind: InvalidInput, message: "program, argument or environment variable holds a NUL byte" })";
  const std::string name_message =
      R"(Error { kind: InvalidInput, message: "environment variable name is empty or contains '='" })";
  // The length is given because a string built from the literal alone would stop at the NUL and
  // hold just "a".
  const std::string nul("a\0b", 3);
  const std::filesystem::path probe = program("platform_probe");
  struct Case {
    const char* what;
    Command command;
    std::string debug;
  };
  // Each case differs in where the bad text stands or in what else is wrong beside it; the mixed
  // cases fix the order of the checks. The program's NUL is added as one native path character,
  // since that is wchar_t on Windows and char elsewhere.
  const Case cases[] = {
      {"NUL in the program", Command(probe.native() + std::filesystem::path::string_type(1, 0)), nul_message},
      {"NUL in an argument", Command(probe).arg("ok").arg(nul), nul_message},
      {"NUL in a variable's name", Command(probe).env(nul, "x"), nul_message},
      {"NUL in a variable's value", Command(probe).env("GOLDEN_X", nul), nul_message},
      {"NUL in an empty name's value", Command(probe).env("", nul), nul_message},
      {"empty name", Command(probe).env("", "x"), name_message},
      {"name holding '='", Command(probe).env("GOLDEN_A=B", "x"), name_message},
      {"argument before environment", Command(probe).arg(nul).env("", "x"), nul_message},
      // Not found would follow, were the texts passed.
      {"checked before the search", Command("golden-no-such-program-anywhere").arg(nul), nul_message},
  };
  for (const Case& c : cases) {
    const IoResult<Output> output = c.command.output();
    ASSERT_FALSE(output) << c.what;
    EXPECT_EQ(output.error().debug(), c.debug) << c.what;
  }
}

#ifdef _WIN32
TEST(ChildStart, EmptyProgramPathHasNoFileName) {
  IoResult<Output> output = Command(std::filesystem::path()).output();
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().debug(), R"(Error { kind: InvalidInput, message: "program path has no file name" })");
}

// PATH is set for the child alone, so finding the probe shows that the search uses the child's
// PATH and not the runner's. The name has no extension, and the status 7 proves that the probe
// itself ran.
TEST(ChildStart, BareNameFoundThroughTheChildsPathWithExeAdded) {
  const Output output =
      run(Command("platform_probe").env("PATH", std::string(GOLDEN_PROGRAMS_DIR)).arg("exit").arg("7"));
  EXPECT_EQ(output.status.code, 7);
}
#endif

TEST(ChildExit, StatusAndStreamsComeBackSeparately) {
  Output output = run(Command(program("platform_probe")).arg("exit").arg("3"));
  EXPECT_EQ(output.status.code, 3);
  EXPECT_FALSE(output.status.success());

  output = run(Command(program("platform_probe")).arg("write").arg("to stdout\n").arg("to stderr\n"));
  EXPECT_TRUE(output.status.success());
  EXPECT_EQ(output.stdout_bytes, "to stdout\n");
  EXPECT_EQ(output.stderr_bytes, "to stderr\n");
}

// The child must meet the end of its input at once. With the runner's own input inherited, it
// could wait for a terminal or take bytes that are not meant for it.
TEST(ChildExit, StandardInputEndsAtOnce) {
  const Output output = run(Command(program("platform_probe")).arg("stdin"));
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, "0\n");
}

TEST(ChildExit, LargeOutputOnBothStreamsIsReadWhole) {
  // Far more than a pipe buffer on each stream, written alternately: a reader
  // that drained one stream before the other would leave the child blocked.
  constexpr std::size_t kSize = (1 << 20) + 7;
  const Output output = run(Command(program("platform_probe")).arg("flood").arg(std::to_string(kSize)));
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes.size(), kSize);
  EXPECT_EQ(output.stderr_bytes.size(), kSize);
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of text.
  EXPECT_TRUE(output.stdout_bytes == std::string(kSize, 'o'));
  EXPECT_TRUE(output.stderr_bytes == std::string(kSize, 'e'));
}

TEST(ChildEnvironment, AdditionsOverTheInheritedEnvironment) {
  // The test runner itself inherits PATH on every platform.
  Command command(program("platform_probe"));
  // PATH must stay the first name asked for: its check is anchored to the start of the output, and
  // the checks for the other names begin with the newline that ends the line before.
  command.arg("env")
      .arg("PATH")
      .arg("GOLDEN_CHILD_ADDED")
      .arg("GOLDEN_CHILD_EMPTY")
      .arg("GOLDEN_CHILD_TWICE")
      .arg("GOLDEN_CHILD_NEVER_SET");
  // A name added twice keeps the later value, so "second" is expected below.
  command.env("GOLDEN_CHILD_ADDED", std::string("caf\xc3\xa9 value"))
      .env("GOLDEN_CHILD_EMPTY", std::string())
      .env("GOLDEN_CHILD_TWICE", std::string("first"))
      .env("GOLDEN_CHILD_TWICE", std::string("second"))
      .env("GOLDEN_CHILD_PATH", std::filesystem::path(GOLDEN_PROGRAMS_DIR));
  const Output output = run(command);
  EXPECT_EQ(output.status.code, 0);
  const std::string text = output.stdout_bytes;
  EXPECT_TRUE(std::regex_search(text, std::regex("^PATH=.+\n"))) << text;
  EXPECT_NE(text.find("\nGOLDEN_CHILD_ADDED=caf\xc3\xa9 value\n"), std::string::npos) << text;
  // A variable set to nothing must still be present: the probe prints "=" for it, but "absent" for
  // one that is not set.
  EXPECT_NE(text.find("\nGOLDEN_CHILD_EMPTY=\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nGOLDEN_CHILD_TWICE=second\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nGOLDEN_CHILD_NEVER_SET absent\n"), std::string::npos) << text;
}

#ifdef _WIN32
TEST(ChildEnvironment, AdditionReplacesAVariableWhateverTheCaseOfItsName) {
  // Windows names ignore case: "path" replaces the inherited PATH, it does not
  // stand beside it.
  const Output output =
      run(Command(program("platform_probe")).arg("env").arg("PATH").env("path", std::string("C:\\only")));
  EXPECT_EQ(output.stdout_bytes, "PATH=C:\\only\n");
}

// Windows exit statuses are unsigned 32-bit numbers, while the status code is compared as a signed
// one. 0xC00000FD therefore becomes -1073741571, and without the cast the constant would not fit
// its type.
constexpr std::int32_t kStackOverflowStatus = static_cast<std::int32_t>(0xC00000FD);
constexpr std::int32_t kFastFailStatus = static_cast<std::int32_t>(0xC0000409);
// Wine's RaiseFailFastException ends the process with STATUS_FAIL_FAST_EXCEPTION
// whatever the record says (README.md, "Windows build and Wine").
constexpr std::int32_t kWineFastFailStatus = static_cast<std::int32_t>(0xC0000602);

TEST(ChildEnding, StackOverflowOnANamedThread) {
  const Output output = run(Command(program("platform_probe")).arg("overflow-thread"));
  EXPECT_EQ(output.status.code, kStackOverflowStatus);
  // The match covers the whole of stderr, so a further line before or after the message fails the
  // test. Only the number in brackets is left open, as it changes from run to run.
  EXPECT_TRUE(std::regex_match(output.stderr_bytes,
                               std::regex("\nthread 'probe_overflow' \\([0-9]+\\) has overflowed its stack\n")))
      << output.stderr_bytes;
}

TEST(ChildEnding, StackOverflowOnTheMainThreadShowsUnknown) {
  // Decided before the child is started, because without the exception neither the status nor the
  // message below can be expected.
  if (test_support::running_under_wine()) {
    GTEST_SKIP() << "wine_main_thread_overflow: Wine ends a process whose main thread overflows without "
                    "delivering the exception";
  }
  const Output output = run(Command(program("platform_probe")).arg("overflow-main"));
  EXPECT_EQ(output.status.code, kStackOverflowStatus);
  EXPECT_TRUE(
      std::regex_match(output.stderr_bytes, std::regex("\nthread '<unknown>' \\([0-9]+\\) has overflowed its stack\n")))
      << output.stderr_bytes;
}

TEST(ChildEnding, FastFailStatus) {
  const Output output = run(Command(program("platform_probe")).arg("fastfail"));
  // Chosen at run time, since the same test program may run on Windows or under Wine.
  EXPECT_EQ(output.status.code, test_support::running_under_wine() ? kWineFastFailStatus : kFastFailStatus);
  EXPECT_EQ(output.stdout_bytes, "");
}

TEST(ChildBacktrace, NamesAndLinesFromTheProgramsOwnDebugInformation) {
  const Output output = run(Command(program("platform_probe")).arg("backtrace"));
  EXPECT_EQ(output.status.code, 0);
  // Under Wine the recorded Unix paths are shown as this process sees them, on a
  // drive with backslashes; on Windows they stay as the cross build recorded them.
  const std::string probe_file = test_support::running_under_wine() ? R"(\\selftest\\programs\\platform_probe\.cpp:)"
                                                                    : "/selftest/programs/platform_probe\\.cpp:";
  // The frames must come innermost first: inner, outer, then main. Line numbers are matched as
  // digits, so edits to the probe do not break this, but renaming its functions or its file does.
  // Each [^\n]* takes the build folder before the file's path and cannot run on into the next
  // frame.
  const std::regex expected_start("^\\(anonymous namespace\\)::probe_backtrace_inner\\(\\) at [^\n]*" + probe_file +
                                  "[0-9]+\n"
                                  "\\(anonymous namespace\\)::probe_backtrace_outer\\(\\) at [^\n]*" +
                                  probe_file +
                                  "[0-9]+\n"
                                  "main at [^\n]*" +
                                  probe_file + "[0-9]+\n");
  // A search, not a full match: frames below main are allowed to follow.
  EXPECT_TRUE(std::regex_search(output.stdout_bytes, expected_start)) << output.stdout_bytes;
}
#endif

}  // namespace
}  // namespace golden
