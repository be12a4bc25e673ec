// What failures write and how they end the process, watched from outside: the
// probe program fails in the way its argument names.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/golden_report.h"
#include "testing/run_program.h"

namespace {

using golden::test_support::kNote;

// AddressSanitizer and ThreadSanitizer bring their own operator new, which ends
// the process with the sanitizer's report when an allocation cannot be served,
// and their own handler for faults, which reports a fault that the runner does
// not handle: in such a build the runner's ending for memory exhaustion never
// runs, and a plain fault does not end the process by its signal.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerOwnsAllocationAndFaults = true;
#else
constexpr bool kSanitizerOwnsAllocationAndFaults = false;
#endif

const std::string kProbeFile = "selftest\\programs\\failure_probe.cpp";

using ProbeRun = golden::test_support::ProgramResult;

// The current folder changed for one scope.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Runs the probe with the runner's variables unset but the backtrace variable,
// when `backtrace` is given, from the source folder so that short backtraces show
// "./" paths.
ProbeRun run_probe(const std::string& mode, std::optional<std::string> backtrace = std::nullopt) {
  const InFolder source(GOLDEN_SOURCE_DIR);
  return golden::test_support::run_program(std::filesystem::path(GOLDEN_PROGRAMS_DIR) / "failure_probe", {mode},
                                           golden::test_support::runner_env({{"GOLDEN_BACKTRACE", backtrace}}));
}

// Thread identifiers differ from run to run.
std::string mask_thread_ids(const std::string& text) {
  static const std::regex id(R"(' \(\d+\) (panicked at|has overflowed))");
  return std::regex_replace(text, id, "' (ID) $1");
}

// Short backtraces write a path under the current folder in the system's own form:
// "./runner/check.h" here, ".\runner\check.h" on Windows.
std::string here(const std::string& relative) {
  return std::filesystem::path("./" + relative).make_preferred().string();
}

// Positions inside the runner's own sources move whenever those sources change.
std::string mask_runtime_positions(const std::string& text) {
  static const std::string separator = std::filesystem::path::preferred_separator == '/' ? "/" : R"(\\)";
  static const std::regex position("(at \\." + separator + "runner" + separator + R"([a-z_]+\.(cpp|h)):\d+:\d+)");
  return std::regex_replace(text, position, "$1:L:C");
}

std::string header(const std::string& thread, const std::string& where, const std::string& message) {
  return "\nthread '" + thread + "' (ID) panicked at " + where + ":\n" + message + "\n";
}

const std::string kAssertMessage =
    "assertion `left == right` failed: exit code mismatch for setup\n  left: 1\n right: 0";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FailureReport, WithoutBacktraceTheReportEndsWithTheNote) {
  // Unset and "0" both mean no backtrace; the note still comes with the first failure.
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("0")}) {
    SCOPED_TRACE(value.value_or("<unset>"));
    const ProbeRun run = run_probe("assert-eq", value);
    EXPECT_EQ(mask_thread_ids(run.err), header("main", kProbeFile + ":21:3", kAssertMessage) + kNote);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, std::optional<int>(101));
  }
}

TEST(FailureReport, ShortBacktraceShowsTheFailureDownToTheCaseFunction) {
  const std::string expected =
      header("main", kProbeFile + ":21:3", kAssertMessage) +
      "stack backtrace:\n"
      "   0: golden::panic_at\n"
      "             at " +
      here("runner/failure.cpp") +
      ":L:C\n"
      "   1: golden::panic\n"
      "             at " +
      here("runner/failure.cpp") +
      ":L:C\n"
      "   2: golden::detail::fail_compare\n"
      "             at " +
      here("runner/failure.cpp") +
      ":L:C\n"
      "   3: golden::detail::check_compare<int, int>\n"
      "             at " +
      here("runner/check.h") +
      ":L:C\n"
      "   4: (anonymous namespace)::probe_failing_function\n"
      "             at " +
      here("selftest/programs/failure_probe.cpp") +
      ":21:3\n"
      "   5: (anonymous namespace)::probe_case_function\n"
      "             at " +
      here("selftest/programs/failure_probe.cpp") +
      ":25:25\n"
      "note: Some details are omitted, run with `GOLDEN_BACKTRACE=full` for a verbose backtrace.\n";
  // Any value but "0" and "full" asks for the short style, the empty one too.
  for (const char* value : {"1", "", "yes"}) {
    SCOPED_TRACE(value);
    const ProbeRun run = run_probe("assert-eq", value);
    EXPECT_EQ(mask_runtime_positions(mask_thread_ids(run.err)), expected);
    EXPECT_EQ(run.status, std::optional<int>(101));
  }
}

TEST(FailureReport, FullBacktraceShowsEveryFrameWithItsAddress) {
  const ProbeRun run = run_probe("assert-eq", "full");
  const std::string head = header("main", kProbeFile + ":21:3", kAssertMessage) + "stack backtrace:\n";
  ASSERT_TRUE(mask_thread_ids(run.err).starts_with(head)) << run.err;
  EXPECT_EQ(count_of(run.err, "note:"), 0u) << run.err;

  const std::regex frame(R"( {0,3}(\d+): ( *0x[0-9a-f]+) - (.+))");
  // Absolute paths: from the root here, from a drive ("Z:\work\...") on Windows.
#ifdef _WIN32
  const std::regex position(R"( {31}at ([A-Za-z]:\\.+):(\d+):(\d+))");
#else
  const std::regex position(R"( {31}at (/.+):(\d+):(\d+))");
#endif
  std::vector<std::string> names;
  std::size_t expected_index = 0;
  for (const std::string& line : lines_of(mask_thread_ids(run.err).substr(head.size()))) {
    std::smatch match;
    if (std::regex_match(line, match, frame)) {
      EXPECT_EQ(std::stoul(match[1].str()), expected_index++) << line;
      EXPECT_EQ(match[2].length(), 18) << line;
      names.push_back(match[3].str());
    } else {
      EXPECT_TRUE(std::regex_match(line, position)) << line;
    }
  }
  // The runtime's own frames and the runner's frames around the case are all there.
  auto has = [&](const std::string& prefix) {
    for (const auto& name : names) {
      if (name.starts_with(prefix)) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("golden::write_failure_report(")) << run.err;
  EXPECT_TRUE(has("golden::detail::end_short_backtrace(")) << run.err;
  EXPECT_TRUE(has("(anonymous namespace)::probe_failing_function(int)")) << run.err;
  EXPECT_TRUE(has("golden::run_between_backtrace_markers(")) << run.err;
  EXPECT_TRUE(has("main")) << run.err;
  std::filesystem::path probe_source = std::filesystem::path(GOLDEN_SOURCE_DIR) / "selftest/programs/failure_probe.cpp";
  EXPECT_NE(run.err.find("at " + probe_source.make_preferred().string() + ":21:3\n"), std::string::npos) << run.err;
}

TEST(FailureReport, ReportLongerThanTheBufferIsWrittenWhole) {
  const ProbeRun run = run_probe("long");
  EXPECT_EQ(mask_thread_ids(run.err), header("main", kProbeFile + ":91:32", std::string(600, 'x') + "|end") + kNote);
}

TEST(FailureReport, NoteComesOnceAcrossFailingThreads) {
  const ProbeRun run = run_probe("three-threads");
  const std::string where = kProbeFile + ":78:65";
  EXPECT_EQ(mask_thread_ids(run.err), header("<unnamed>", where, "thread 0 failed") + kNote +
                                          header("<unnamed>", where, "thread 1 failed") +
                                          header("<unnamed>", where, "thread 2 failed"));
  EXPECT_EQ(run.out, "failed: 3\n");
}

TEST(FailureReport, CapturedOutputHoldsPrintsAndReportsInOrder) {
  const ProbeRun run = run_probe("capture");
  EXPECT_EQ(mask_thread_ids(run.out),
            "uncaptured line\n"
            "--- captured ---\n"
            "cout line\ncerr line\nprint_out line\nprint_err line\nchild line\n" +
                header("<unnamed>", kProbeFile + ":64:5", "child failed") + kNote +
                header("main", kProbeFile + ":67:42", "assertion failed: 1 + 1 == 3") +
                "--- end ---\n"
                "child joined: failed\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, std::optional<int>(101));
}

#ifndef _WIN32

struct FatalCase {
  const char* mode;
  const char* backtrace;  // nullptr: unset
  std::string out;
  std::string err_start;
  std::string err_end;
  int signal;
};

TEST(FatalEndings, EachWritesItsTextAndEndsByItsSignal) {
  const std::string abort_line = "thread caused non-unwinding panic. aborting.\n";
  const std::vector<FatalCase> cases = {
      // The crash hook sends the captured bytes (with the first report) to
      // standard output before the second report.
      {"unwinding", nullptr,
       "printed before the crash\n" + header("main", kProbeFile + ":102:7", "first failure") + kNote,
       header("main", kProbeFile + ":48:36", "failure while unwinding") + "stack backtrace:\n", abort_line, SIGABRT},
      {"noexcept", nullptr, "",
       header("main", kProbeFile + ":51:51", "failure in a noexcept function") + kNote +
           "\nthread 'main' (ID) panicked at runner\\failure.cpp:",
       abort_line, SIGABRT},
      {"reentrant", nullptr, "",
       "panicked at " + kProbeFile +
           ":108:5:\nfailure inside a report\nthread panicked while processing panic. aborting.\n",
       "", SIGABRT},
      {"oom", nullptr, "", "memory allocation of 1152921504606846976 bytes failed\n" + kNote, "", SIGABRT},
      {"oom", "1", "", "memory allocation of 1152921504606846976 bytes failed\nstack backtrace:\n",
       "note: Some details are omitted, run with `GOLDEN_BACKTRACE=full` for a verbose backtrace.\n", SIGABRT},
      {"fatal", nullptr, "", "fatal runtime error: initialization or cleanup bug, aborting\n", "", SIGABRT},
      {"overflow-main", nullptr, "", "\nthread 'main' (ID) has overflowed its stack\n", "", SIGSEGV},
      {"overflow-thread", nullptr, "", "\nthread '<unknown>' (ID) has overflowed its stack\n", "", SIGSEGV},
      {"overflow-named", nullptr, "", "\nthread 'golden_deep' (ID) has overflowed its stack\n", "", SIGSEGV},
      // A fault that is not an overflow ends the process as it would without the handler.
      {"segv", nullptr, "", "", "", SIGSEGV},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " GOLDEN_BACKTRACE=" + (c.backtrace ? c.backtrace : "<unset>"));
    const std::string_view mode = c.mode;
    const ProbeRun run = run_probe(c.mode, c.backtrace ? std::optional<std::string>(c.backtrace) : std::nullopt);
    if (kSanitizerOwnsAllocationAndFaults && (mode == "oom" || mode == "segv")) {
      // The sanitizer's report and ending stand where the runner's would (under
      // UndefinedBehaviorSanitizer a null load is its "runtime error" first).
      const bool sanitizer_report =
          run.err.find("Sanitizer") != std::string::npos || run.err.find(": runtime error: ") != std::string::npos;
      EXPECT_TRUE(sanitizer_report) << run.err;
      EXPECT_TRUE(run.signal.has_value() || run.status.value_or(0) != 0);
      continue;
    }
    const std::string err = mask_thread_ids(run.err);
    EXPECT_EQ(mask_thread_ids(run.out), c.out);
    if (c.err_end.empty()) {
      EXPECT_EQ(err, c.err_start);
    } else {
      EXPECT_TRUE(err.starts_with(c.err_start)) << err;
      EXPECT_TRUE(err.ends_with(c.err_end)) << err;
    }
    EXPECT_EQ(run.signal, std::optional<int>(c.signal));
    EXPECT_EQ(run.status, std::nullopt);
  }
}

TEST(FatalEndings, PanicEscapingNoexceptIsReportedAsSecondFailureWithFullBacktrace) {
  // The thread is still failing, so the second report shows every frame.
  const ProbeRun run = run_probe("noexcept");
  EXPECT_NE(run.err.find(":\npanic in a function that cannot unwind\nstack backtrace:\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" - golden::write_failure_report("), std::string::npos) << run.err;
  EXPECT_EQ(count_of(run.err, "panicked at"), 2u) << run.err;
}

TEST(FatalEndings, AllocationFailureBacktraceShowsTheAllocation) {
  if (kSanitizerOwnsAllocationAndFaults) GTEST_SKIP() << "the sanitizer's operator new ends the process itself";
  const ProbeRun run = run_probe("oom", "1");
  EXPECT_NE(run.err.find(": operator new\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(": main\n"), std::string::npos) << run.err;
}

#endif

}  // namespace
