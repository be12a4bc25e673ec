// Child processes through the POSIX shell; Windows has its own round trips.
#ifndef _WIN32

#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/stdio.h"
#include "platform/temp_dir.h"
#include "testing/temp_folder.h"
#include "text/path.h"

namespace golden {
namespace {

// arg() returns a reference to the temporary Command, so the move takes its contents out before it
// dies. Arguments added later follow the script: the first becomes the shell's $0, the rest $1
// onwards.
Command shell(const std::string& script) { return std::move(Command("sh").arg("-c").arg(script)); }

Output run(const Command& command) {
  IoResult<Output> output = command.output();
  // A failed start is recorded without stopping the test; the empty Output returned has no exit
  // code, so its success() is false.
  if (!output) {
    ADD_FAILURE() << "start failed: " << output.error().debug();
    return {};
  }
  return std::move(*output);
}

using test_support::TempFolder;

void write_file(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is flushed and the file
  // no longer open for writing when a test executes it. The chmod that follows sets the mode
  // exactly, whatever the umask.
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

TEST(CommandOutput, ArgumentsArriveUnchanged) {
  // A `for a` without a list walks the positional parameters. The first extra argument, sh,
  // becomes $0 and is not printed, which leaves eight bracketed values.
  const Output output = run(shell("for a; do printf '[%s]' \"$a\"; done")
                                .arg("sh")
                                .arg("a b")
                                .arg("")
                                .arg("\"quoted\"")
                                .arg("it's")
                                .arg("$HOME `x` *")
                                .arg("back\\slash\\")
                                .arg("line\nbreak")
                                .arg("caf\xC3\xA9"));
  EXPECT_EQ(output.stdout_bytes, "[a b][][\"quoted\"][it's][$HOME `x` *][back\\slash\\][line\nbreak][caf\xC3\xA9]");
  EXPECT_EQ(output.stderr_bytes, "");
  EXPECT_TRUE(output.status.success());
}

TEST(CommandOutput, EnvironmentAdditionsOverTheInheritedOne) {
  ASSERT_EQ(::setenv("GOLDEN_PROCESS_TEST_KEPT", "kept value", 1), 0);
  ASSERT_EQ(::setenv("GOLDEN_PROCESS_TEST_REPLACED", "parent", 1), 0);
  // The final count covers KEPT, REPLACED, NEW and PATH, hence 4. NEW is added twice and must
  // arrive once with its last value, whose '=' is allowed because only names may not hold one.
  const Output output = run(shell("printf '%s|%s|%s|%s|' \"$GOLDEN_PROCESS_TEST_KEPT\" "
                                  "\"$GOLDEN_PROCESS_TEST_REPLACED\" \"$GOLDEN_PROCESS_TEST_NEW\" "
                                  "\"$GOLDEN_PROCESS_TEST_PATH\"; env | grep -c '^GOLDEN_PROCESS_TEST_'")
                                .env("GOLDEN_PROCESS_TEST_REPLACED", "child")
                                .env("GOLDEN_PROCESS_TEST_NEW", "first")
                                .env("GOLDEN_PROCESS_TEST_NEW", "second = last")
                                .env("GOLDEN_PROCESS_TEST_PATH", std::filesystem::path("/a b/c")));
  ::unsetenv("GOLDEN_PROCESS_TEST_KEPT");
  ::unsetenv("GOLDEN_PROCESS_TEST_REPLACED");
  // One entry per name: a replaced variable is not passed twice.
  EXPECT_EQ(output.stdout_bytes, "kept value|child|second = last|/a b/c|4\n");
}

TEST(CommandOutput, StandardInputIsAtEndAtOnce) {
  // cat ends only when its input does, so an stdin left open would hang here instead of failing.
  const Output cat = run(Command("cat"));
  EXPECT_EQ(cat.stdout_bytes, "");
  EXPECT_TRUE(cat.status.success());

  const Output read = run(shell("if read line; then echo got; else echo eof; fi"));
  EXPECT_EQ(read.stdout_bytes, "eof\n");
}

TEST(CommandOutput, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    std::optional<std::int32_t> code;
    std::optional<int> signal;
  };
  // $$ is the process id of the shell itself, so the signal ends the direct child and no exit code
  // is left to report.
  const Case cases[] = {
      {"exit 0", 0, std::nullopt},
      {"exit 1", 1, std::nullopt},
      {"exit 101", 101, std::nullopt},
      {"exit 255", 255, std::nullopt},
      {"kill -KILL $$", std::nullopt, SIGKILL},
      {"kill -TERM $$", std::nullopt, SIGTERM},
  };
  for (const Case& c : cases) {
    const Output output = run(shell(c.script));
    EXPECT_EQ(output.status.code, c.code) << c.script;
    EXPECT_EQ(output.status.signal, c.signal) << c.script;
    // An absent code compares unequal to 0, so the signal cases expect success() to be false.
    EXPECT_EQ(output.status.success(), c.code == 0) << c.script;
  }
}

TEST(CommandOutput, BothStreamsCapturedWholeAtOnce) {
  // Both streams fill at the same time; reading one after the other would stall
  // the child on the full pipe of the other.
  constexpr std::size_t kSize = 8 << 20;
  // 8388608 is 8 << 20, the same as kSize. The wait keeps the shell alive until the background
  // pipeline has finished as well.
  const Output output = run(shell("yes out | head -c 8388608 & yes err | head -c 8388608 >&2; wait"));
  ASSERT_EQ(output.stdout_bytes.size(), kSize);
  ASSERT_EQ(output.stderr_bytes.size(), kSize);
  std::string expected_out;
  std::string expected_err;
  // Each line is 4 bytes, so 2097152 repeats fill kSize exactly and the cut by head falls on a
  // line end.
  for (std::size_t i = 0; i < kSize / 4; ++i) expected_out += "out\n", expected_err += "err\n";
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 8 MiB.
  EXPECT_TRUE(output.stdout_bytes == expected_out);
  EXPECT_TRUE(output.stderr_bytes == expected_err);
}

TEST(CommandOutput, OneStreamEndsLongBeforeTheOther) {
  // Standard output reaches its end at once; standard error goes on writing
  // more than one read takes, and must still be read whole.
  const Output output = run(shell("exec >&-; sleep 0.2; head -c 100000 /dev/zero | tr '\\0' e >&2"));
  EXPECT_EQ(output.stdout_bytes, "");
  // Only the size is printed on failure: it tells a short read from wrong bytes.
  EXPECT_TRUE(output.stderr_bytes == std::string(100000, 'e')) << output.stderr_bytes.size();
  EXPECT_TRUE(output.status.success());
}

TEST(CommandOutput, BinaryOutputKeptByteForByte) {
  const Output output = run(shell("printf 'a\\0b\\377\\r\\n'; printf '\\200' >&2"));
  // The length is given because a plain literal would stop at the NUL: a, NUL, b, 0xFF, CR and LF
  // make 6 bytes. The script's octal \377 is 0xFF, and \200 is 0x80.
  EXPECT_EQ(output.stdout_bytes, std::string("a\0b\xFF\r\n", 6));
  EXPECT_EQ(output.stderr_bytes, "\x80");
}

TEST(CommandOutput, WaitsForBackgroundChildrenHoldingThePipes) {
  // The shell exits right after "early", but the background subshell inherited both pipe ends. The
  // pipes reach their end only when it closes them about 0.3 seconds later, so waiting for the
  // shell alone would lose the late lines.
  const Output output = run(shell("(sleep 0.3; echo late; echo late >&2) & echo early"));
  EXPECT_EQ(output.stdout_bytes, "early\nlate\n");
  EXPECT_EQ(output.stderr_bytes, "late\n");
}

// The observer sees each run once it is over, as its caller gets it, a start
// that failed too; without one nothing is seen.
TEST(CommandOutput, TheObserverSeesEveryRunAsItsCallerGetsIt) {
  // Static, because the observer is a plain function pointer and its lambda can capture nothing.
  static std::vector<std::string> seen;
  set_output_observer([](const Command& command, const IoResult<Output>& result) {
    seen.push_back(path_to_utf8(command.program()) + " " +
                   (result ? std::to_string(result->status.code.value_or(-1)) + " " + result->stdout_bytes + " " +
                                 result->stderr_bytes
                           : result.error().debug()));
  });
  const Output output = run(shell("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(output.stderr_bytes, "err");
  EXPECT_FALSE(Command("/nonexistent-golden-dir/quorl.exe").output().has_value());
  // Cleared before the last run, which must therefore add no third entry. It also keeps the
  // observer from outliving this test, as it is one for the whole process.
  set_output_observer(nullptr);
  (void)run(shell("exit 0"));
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{
          "sh 3 out err",
          R"(/nonexistent-golden-dir/quorl.exe Os { code: 2, kind: NotFound, message: "No such file or directory" })",
      }));
}

TEST(CommandStart, FailuresAreErrorValues) {
  TempFolder scratch;
  const std::filesystem::path not_executable = scratch.path() / "plain.sh";
  write_file(not_executable, "#!/bin/sh\nexit 0\n", 0600);

  struct Case {
    std::filesystem::path program;
    const char* debug;
  };
  // Names with a separator, and the empty one, give the system's own error: code 2 for nothing
  // there, 13 for a file without execute permission or a folder. A bare name that the search does
  // not find has no system code, only the message "program not found".
  const Case cases[] = {
      {"/nonexistent-golden-dir/quorl.exe", R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {"", R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {not_executable, R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
      {scratch.path(), R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
      {"golden-quorl-no-such-program", R"(Error { kind: NotFound, message: "program not found" })"},
  };
  for (const Case& c : cases) {
    const IoResult<Output> output = Command(c.program).arg("x").output();
    ASSERT_FALSE(output.has_value()) << c.program;
    EXPECT_EQ(output.error().debug(), c.debug) << c.program;
  }
}

// The search must use the PATH added to the command, not the one this process has. The second run,
// without that addition, shows that the scratch folder is not on the inherited path.
TEST(CommandStart, BareNameSearchesThePathTheChildGets) {
  TempFolder scratch;
  write_file(scratch.path() / "golden-hello", "#!/bin/sh\necho \"hello $1\"\n", 0700);
  // A non-executable file of the same name earlier in the search is passed over.
  const std::filesystem::path first = scratch.path() / "first";
  std::filesystem::create_directory(first);
  write_file(first / "golden-hello", "#!/bin/sh\necho wrong\n", 0600);

  // The folder with the non-executable file comes first, so a search that stopped at the first
  // matching name would never print "hello there". The system folders stay on the path for what
  // the script needs.
  const std::string path = first.string() + ":" + scratch.path().string() + ":/usr/bin:/bin";
  const Output output = run(Command("golden-hello").arg("there").env("PATH", path));
  EXPECT_EQ(output.stdout_bytes, "hello there\n");

  const IoResult<Output> absent = Command("golden-hello").output();
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().debug(), R"(Error { kind: NotFound, message: "program not found" })");
}

TEST(CommandStart, NulBytesAreRefused) {
  // The explicit length 3 carries the NUL into the string; from the bare literal it would be just
  // "a" and the run would start.
  const IoResult<Output> output = Command("sh").arg(std::string("a\0b", 3)).output();
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().kind(), ErrorKind::InvalidInput);
}

// Gives what follows "field:" on its line, leading tab included, so "SigBlk:" yields a tab and 16
// hex digits. An absent field gives "missing", which matches no expected value.
std::string status_line(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  }
  return "missing";
}

TEST(CommandStart, ChildStartsWithDefaultSignals) {
  // Both settings would pass to the child through fork and exec unless the start resets them: the
  // ignored SIGPIPE set here and the SIGUSR1 blocked below. The mask belongs to this thread alone
  // and is put back after the run; the SIGPIPE setting stays for the process.
  ignore_broken_pipe_signal();
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigset_t previous;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  // cat is started directly, without a shell, so /proc/self is the very process that was spawned.
  const Output output = run(Command("cat").arg("/proc/self/status"));
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  EXPECT_EQ(status_line(output.stdout_bytes, "SigBlk"), "\t0000000000000000");
  // stoull skips the leading tab and reads the mask as hexadecimal.
  const unsigned long long ignored = std::stoull(status_line(output.stdout_bytes, "SigIgn"), nullptr, 16);
  // Signal n is bit n - 1 of the mask, so SIGPIPE, 13 on Linux, is bit 12 or 0x1000. Other ignored
  // signals are not looked at.
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << "SIGPIPE still ignored in the child";
}

TEST(CommandStart, ParallelSpawnsLeakNoPipeEnds) {
  // Each child lists its open descriptors. A pipe end of a neighbouring spawn
  // inherited by mistake would show up as an extra entry.
  const Command list = Command("ls").arg("/proc/self/fd");
  // Taken while no other spawn is under way, so it holds just what a child has open normally.
  const std::string baseline = run(list).stdout_bytes;
  ASSERT_FALSE(baseline.empty());

  constexpr int kThreads = 8;
  constexpr int kSpawns = 25;
  // Sized before the threads start: each one appends only to its own inner vector, so no lock is
  // needed.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSpawns; ++i) {
        IoResult<Output> output = list.output();
        // A failed start is stored as text, so it fails the comparison below with its reason
        // shown.
        seen[t].push_back(output ? output->stdout_bytes : "start failed: " + output.error().debug());
      }
    });
  }
  // The results are read only after every thread has ended.
  for (std::thread& thread : threads) thread.join();
  for (const auto& results : seen) {
    // Guards the loop below, which would pass without comparing anything if a list were empty; 8
    // threads with 25 runs each give 200 listings.
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kSpawns));
    for (const std::string& listing : results) EXPECT_EQ(listing, baseline);
  }
}

}  // namespace
}  // namespace golden

#endif
