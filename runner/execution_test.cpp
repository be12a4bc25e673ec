/*
 * Drives whole runs through run_cases with small made-up cases and checks the events, records and
 * outcomes that come back. An EventLog turns each event into a short line as the runner delivers
 * it, and its react hook can open a Gate from inside the handler, which steers cases that are
 * still running. The seams stage what seldom happens by itself: a refused thread, an early
 * LongRunning notice, a worker that fails late. Where a run may leave a worker behind, the test
 * spawns through WorkersDone, waits on it after run_cases returns, and keeps what the cases touch
 * in shared pointers.
 */
#include "runner/execution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/thread.h"
#include "runner/capture.h"
#include "runner/case_context.h"
#include "runner/variables.h"
#include "runner/failure.h"
#include "testing/outcome_name.h"
#include "testing/runner_cases.h"
#include "testing/scoped_env.h"

namespace golden {
namespace {

using namespace std::chrono_literals;
using test_support::run_cases;

// A one-shot signal between a case and the test. The wait gives up after a long
// safety period so that a broken runner fails the test instead of hanging it.
class Gate {
 public:
  // A gate stays open once opened, so the order of open() and wait() does not matter: a case that
  // arrives late passes straight through.
  void open() {
    {
      // The flag changes under the mutex so that a waiter cannot read it as false and then go to
      // sleep just after the notification has gone out.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Gives true once the gate is open and false after 30 seconds without that. The predicate covers
  // both a gate opened beforehand and a spurious wake-up.
  bool wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, 30s, [this] { return open_; });
  }
  bool is_open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  // Guarded by mutex_.
  bool open_ = false;
};

// Worker threads that say when their work is done. A test whose run abandons a
// worker waits for it before it returns: the test's process ends right after,
// and a thread still at work while a process exits may touch what the exit has
// already torn down (seen as a crash under Wine).
class WorkersDone {
 public:
  // Each worker body is wrapped so that its start and its end are counted. The wrapper holds the
  // state by shared pointer, not through this object, so a worker that ends late still has valid
  // memory to write to.
  ExecutionSeams seams() const {
    ExecutionSeams seams;
    seams.spawn_thread = [state = state_](const std::string& name, std::size_t stack_bytes,
                                          std::function<void()> body) {
      {
        // Counted before the thread exists. Counting afterwards would let a quick body raise done
        // first, and await_all could then compare the two numbers too early.
        std::lock_guard lock(state->mutex);
        ++state->started;
      }
      return spawn_native_thread(name, stack_bytes, [state, body = std::move(body)] {
        body();
        // Reached only when the body has returned, so a case function and whatever the runner does
        // around it on this thread are over by the time the worker counts as done.
        std::lock_guard lock(state->mutex);
        ++state->done;
        state->changed.notify_all();
      });
    };
    return seams;
  }
  // Whether every worker started so far has done its work, within a generous
  // deadline.
  bool await_all() const {
    // Call this after run_cases has returned. During a run the counts can be equal between two
    // workers, for instance 1 and 1 after the first case of three, and the answer would come too
    // soon. With no worker started it is true at once.
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, 60s, [this] { return state_->done == state_->started; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int done = 0;
  };
  // Shared with the seams handed out and with each wrapped worker body; the last of them to go
  // frees it.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

using test_support::failure_of;
using test_support::ScopedEnv;

// Only the name and the function are given here, so the place of declaration comes from
// declared_case. The texts expected below therefore name runner\execution_test.cpp:7:4 and not the
// line of the make_case call.
CaseDescriptor make_case(std::string name, CaseFn run) {
  return test_support::declared_case(std::move(name), std::move(run));
}

// An empty optional is a case's way of saying it passed; a string in it is a failure message.
CaseFn passes() {
  return [] { return std::optional<std::string>(); };
}

using test_support::outcome_name;

// Collects the run events as short lines ("Started a", "Finished a Passed") and keeps
// the completion records. An optional reaction lets a test drive its cases from the
// runner thread, in event order.
struct EventLog {
  // Parallel to times: entry i of both belongs to the same event, which lets a test work out how
  // long a case took from two line positions.
  std::vector<std::string> lines;
  std::vector<std::chrono::steady_clock::time_point> times;  // when each line was logged
  // In the order the Finished events arrived, which need not be the order of the cases.
  std::vector<CompletionRecord> records;
  std::function<void(const std::string&)> react;

  // The handler keeps a pointer to this log, so the log must stay where it is until the run is
  // over. It reports success for each event and so does not end a run itself.
  EventHandler handler() {
    return [this](const RunEvent& event) -> IoResult<void> {
      std::string line = std::visit(
          [this](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, FilteredOut>) {
              return "FilteredOut " + std::to_string(e.count);
            } else if constexpr (std::is_same_v<E, Planned>) {
              return "Planned " + std::to_string(e.count);
            } else if constexpr (std::is_same_v<E, Started>) {
              return "Started " + e.descriptor.name;
            } else if constexpr (std::is_same_v<E, LongRunning>) {
              return "LongRunning " + e.descriptor.name;
            } else {
              // The last branch takes whatever the others leave, which must have a record. A new
              // kind of event without one would fail to compile here instead of being logged
              // wrongly.
              records.push_back(e.record);
              return "Finished " + e.record.descriptor.name + " " + std::string(outcome_name(e.record.outcome.kind));
            }
          },
          event);
      lines.push_back(line);
      times.push_back(std::chrono::steady_clock::now());
      // Called after the line is stored. A gate opened here can only lead to events logged further
      // down, and the tests that compare exact event orders rely on that.
      if (react) react(line);
      return {};
    };
  }

  // Gives the first record of that name and throws if there is none, so a missing record fails the
  // test with the case's name. The reference points into the vector, so take it once the run has
  // ended and no more records are added.
  const CompletionRecord& record(const std::string& name) const {
    for (const auto& record : records) {
      if (record.descriptor.name == name) return record;
    }
    throw std::runtime_error("no record for " + name);
  }
  std::size_t count_of(const std::string& line) const {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  // Gives lines.size() when the line is absent. Check the result against the size before using it
  // as an index.
  std::size_t index_of(const std::string& line) const {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
  }
};

// An explicit count keeps a test independent of GOLDEN_TEST_THREADS in the environment, since the
// option wins over the variable.
RunOptions threads(std::uint64_t count) {
  RunOptions options;
  options.test_threads = count;
  return options;
}

// The failure report header as the failure texts write it, with the thread id as a
// placeholder; the once-per-process backtrace note is dropped since it belongs to
// whichever failure of the whole test binary came first.
std::string normalise_report(std::string text) {
  // Turns "(1234) panicked at" into "(<id>) panicked at". The digits must be followed by those
  // words, so other bracketed numbers in the output stay as they are.
  static const std::regex id(R"(\(\d+\) panicked at)");
  // The pattern includes the line break, so removing the note leaves no blank line behind.
  static const std::regex note("note: run with `GOLDEN_BACKTRACE=1` environment variable to display a backtrace\n");
  text = std::regex_replace(text, id, "(<id>) panicked at");
  return std::regex_replace(text, note, "");
}

// Goes through make_location instead of using the raw file name, so the expected text gets the
// same treatment of the path as any location made that way.
std::string location_text(const std::source_location& where) {
  const Location location = make_location(where);
  return location.file + ":" + std::to_string(location.line) + ":" + std::to_string(location.column);
}

// ---------------------------------------------------------------------------
// Outcomes of single cases, through the whole run

TEST(Execution, OutcomesAndCapturedOutputOfPlainCases) {
  // Comes before the run because one case writes through std::cout, and that text is expected in
  // the record between the pieces written with print_out and print_err.
  install_stdio_capture();
  std::source_location failing_at;
  std::vector<CaseDescriptor> cases{
      make_case("passing", passes()),
      make_case("printing_then_failing",
                [&failing_at]() -> std::optional<std::string> {
                  print_out("before the failure\n");
                  std::cout << "through std::cout " << 42 << std::endl;
                  print_err("on the error stream\n");
                  // Kept in a variable and passed to panic explicitly, so the report names this
                  // line and the test can build the same text without a hard-coded line number.
                  failing_at = std::source_location::current();
                  panic("the case broke", failing_at);
                }),
      make_case("returning_a_message", [] { return std::optional<std::string>("said no"); }),
      make_case("throwing_int", []() -> std::optional<std::string> { throw 42; }),
      make_case("throwing_runtime_error",
                []() -> std::optional<std::string> { throw std::runtime_error("disk gone"); }),
  };
  EventLog log;
  ASSERT_TRUE(run_cases(threads(1), cases, log.handler()).has_value());

  EXPECT_EQ(log.record("passing").outcome.kind, OutcomeKind::Passed);
  EXPECT_EQ(log.record("passing").output, "");
  // No time options were given, so no time is recorded even though the case ran.
  EXPECT_FALSE(log.record("passing").exec_time.has_value());

  const CompletionRecord& printing = log.record("printing_then_failing");
  EXPECT_EQ(printing.outcome.kind, OutcomeKind::Failed);
  // Both streams and the failure report land in one buffer in the order they were written, with
  // the report last.
  EXPECT_EQ(normalise_report(printing.output),
            "before the failure\nthrough std::cout 42\non the error stream\n"
            "\nthread 'printing_then_failing' (<id>) panicked at " +
                location_text(failing_at) + ":\nthe case broke\n");

  // A returned message is a failure, but nothing is written for it.
  EXPECT_EQ(log.record("returning_a_message").outcome.kind, OutcomeKind::Failed);
  EXPECT_EQ(log.record("returning_a_message").output, "");

  // Other exceptions fail the case with a report at the case's declaration.
  EXPECT_EQ(log.record("throwing_int").outcome.kind, OutcomeKind::Failed);
  // A thrown int carries no source location, so the report has to fall back on the case's declared
  // one.
  EXPECT_EQ(normalise_report(log.record("throwing_int").output),
            "\nthread 'throwing_int' (<id>) panicked at runner\\execution_test.cpp:7:4:\n"
            "unhandled exception of type `int`\n");
  EXPECT_EQ(normalise_report(log.record("throwing_runtime_error").output),
            "\nthread 'throwing_runtime_error' (<id>) panicked at runner\\execution_test.cpp:7:4:\n"
            "unhandled exception of type `std::runtime_error`: disk gone\n");
}

TEST(Execution, CaseRunsOnAThreadNamedAfterIt) {
  std::optional<std::string> seen_name;
  std::thread::id seen_thread;
  std::vector<CaseDescriptor> cases{make_case("named_case", [&] {
    seen_name = current_thread_name();
    seen_thread = std::this_thread::get_id();
    return std::optional<std::string>();
  })};
  EventLog log;
  ASSERT_TRUE(run_cases(threads(1), cases, log.handler()).has_value());
  EXPECT_EQ(seen_name, std::optional<std::string>("named_case"));
  // Even a single worker means a separate thread. The runner's thread is still alive here, so its
  // id cannot have been given to the worker and the comparison is sound.
  EXPECT_NE(seen_thread, std::this_thread::get_id());
}

// A case knows itself by its context, on its own thread, on a thread it starts,
// and on the runner's thread when it runs in place; the runner's thread is no
// case once the run is over.
TEST(Execution, EveryCaseFindsItsOwnContextWhereverItRuns) {
  const ExecutionSeams own_threads;
  ExecutionSeams in_place;
  // WouldBlock is the refusal that makes the runner call the case on its own thread; the body
  // passed in is dropped unused.
  in_place.spawn_thread = [](const std::string&, std::size_t, std::function<void()>) -> IoResult<NativeThread> {
    return fail(IoError::simple(ErrorKind::WouldBlock));
  };
  // With two workers, two cases and their helper threads may all add to the list at the same time.
  std::mutex mutex;
  std::vector<std::string> seen;
  const auto note = [&](const std::string& where) {
    const CaseHandle context = current_case();
    std::lock_guard lock(mutex);
    seen.push_back(where + " " + (context ? context->name() + " " + std::to_string(context->id()) : "none"));
  };
  // The helper is joined before the case returns, so no note can arrive after the run and touch
  // the locals of this test.
  const auto knows_itself = [&] {
    note("case");
    CaseThread helper = spawn_case_thread([&] { note("helper"); });
    (void)helper.join();
    return std::optional<std::string>();
  };
  std::vector<CaseDescriptor> cases{make_case("first", knows_itself), make_case("second", knows_itself)};
  // The cast gives both pointers the same type, which the braced list needs: in_place is not
  // const, own_threads is.
  for (const ExecutionSeams* seams : {&own_threads, static_cast<const ExecutionSeams*>(&in_place)}) {
    for (std::uint64_t workers : {1u, 2u}) {
      SCOPED_TRACE(std::string(seams == &own_threads ? "own threads, " : "in place, ") + std::to_string(workers));
      seen.clear();
      EventLog log;
      ASSERT_TRUE(run_cases(threads(workers), cases, log.handler(), *seams));
      // The order of arrival depends on scheduling, so the list is sorted before it is compared.
      // The number is the case's position: "first" is 0 and "second" is 1, the same for a case and
      // for its helper.
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, (std::vector<std::string>{"case first 0", "case second 1", "helper first 0", "helper second 1"}));
      // Matters most for the in-place rounds, where this very thread had been given a case's
      // context.
      EXPECT_EQ(current_case(), nullptr);
    }
  }
}

TEST(Execution, ThreadStartedByACaseWritesIntoTheCaseCapture) {
  set_capture_inheritance(true);
  std::vector<CaseDescriptor> cases{make_case("starts_a_thread", [] {
    print_out("case says hi\n");
    // Joined before the case ends, which fixes the order of the two lines and makes sure the
    // helper's text is in the capture when the record is made.
    CaseThread helper = spawn_case_thread([] { print_out("helper says hi\n"); });
    if (helper.join() == ThreadEnding::Failed) return std::optional<std::string>("helper failed");
    return std::optional<std::string>();
  })};
  EventLog log;
  const auto result = run_cases(threads(1), cases, log.handler());
  // Switched off before the first assertion, because a failing ASSERT_TRUE leaves the function and
  // would otherwise leave the setting on for later tests.
  set_capture_inheritance(false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(log.record("starts_a_thread").outcome.kind, OutcomeKind::Passed);
  EXPECT_EQ(log.record("starts_a_thread").output, "case says hi\nhelper says hi\n");
}

TEST(Execution, NoCaptureLeavesTheRecordEmpty) {
  std::vector<CaseDescriptor> cases{make_case("printing", [] {
    print_out("execution_test: printed with capture off\n");
    return std::optional<std::string>("and failed");
  })};
  RunOptions options = threads(1);
  // The case prints and also fails, so the empty output below shows that neither outcome nor
  // printing brings the capture back.
  options.no_capture = true;
  EventLog log;
  ASSERT_TRUE(run_cases(options, cases, log.handler()).has_value());
  EXPECT_EQ(log.record("printing").outcome.kind, OutcomeKind::Failed);
  EXPECT_EQ(log.record("printing").output, "");
  EXPECT_EQ(current_capture(), nullptr);
}

TEST(Execution, IgnoredCasesAreReportedWithoutRunning) {
  std::atomic<int> runs{0};
  // All three cases share this function, so a final count of 1 shows that neither ignored case was
  // entered.
  const CaseFn counting = [&runs] {
    ++runs;
    return std::optional<std::string>();
  };
  auto plain_ignored = make_case("ignored_plain", counting);
  plain_ignored.ignore = true;
  auto ignored_with_reason = make_case("ignored_with_reason", counting);
  ignored_with_reason.ignore = true;
  ignored_with_reason.ignore_message = "needs the network";
  RunOptions options = threads(2);
  // Timing is on for the whole run, so a missing time on an ignored case means it was not run, not
  // that nobody asked for times.
  options.time_options = TimeOptions{};
  std::vector<CaseDescriptor> cases{plain_ignored, ignored_with_reason, make_case("runs", counting)};

  EventLog log;
  ASSERT_TRUE(run_cases(options, cases, log.handler()).has_value());
  EXPECT_EQ(runs.load(), 1);
  for (const char* name : {"ignored_plain", "ignored_with_reason"}) {
    SCOPED_TRACE(name);
    // An ignored case still gets its Started and Finished pair, so a reader of the events can
    // treat it like any other case.
    EXPECT_EQ(log.count_of(std::string("Started ") + name), 1u);
    const CompletionRecord& record = log.record(name);
    EXPECT_EQ(record.outcome.kind, OutcomeKind::Ignored);
    EXPECT_FALSE(record.exec_time.has_value());
    EXPECT_EQ(record.output, "");
  }
  EXPECT_EQ(log.record("ignored_with_reason").descriptor.ignore_message,
            std::optional<std::string>("needs the network"));
  EXPECT_TRUE(log.record("runs").exec_time.has_value());
}

TEST(Execution, BenchmarksOnlyIgnoresEveryPlainCase) {
  std::atomic<int> runs{0};
  const CaseFn counting = [&runs] {
    ++runs;
    return std::optional<std::string>();
  };
  RunOptions options = threads(1);
  // The plain cases are not filtered out by this: they count as planned, and each gets its two
  // events with the outcome Ignored.
  options.run_plain_cases = false;
  options.run_benchmarks = true;
  std::vector<CaseDescriptor> cases{make_case("a", counting), make_case("b", counting)};
  EventLog log;
  ASSERT_TRUE(run_cases(options, cases, log.handler()).has_value());
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"FilteredOut 0", "Planned 2", "Started a", "Finished a Ignored",
                                                 "Started b", "Finished b Ignored"}));
}

TEST(Execution, RecordsCarryTheSelectedPositionAsIdentifier) {
  RunOptions options = threads(1);
  // Whatever order the seed gives, the identifier must still be the position before shuffling.
  options.shuffle_seed = 1;
  std::vector<CaseDescriptor> cases{make_case("a", passes()), make_case("b", passes()), make_case("c", passes()),
                                    make_case("d", passes())};
  EventLog log;
  ASSERT_TRUE(run_cases(options, cases, log.handler()).has_value());
  ASSERT_EQ(log.records.size(), 4u);
  for (const CompletionRecord& record : log.records) {
    // For example, the record with id 2 must belong to 'a' + 2, which is "c", no matter when it
    // ran.
    EXPECT_EQ(std::string(1, static_cast<char>('a' + record.id)), record.descriptor.name);
  }
}

// ---------------------------------------------------------------------------
// Judging, through the whole run

TEST(Execution, ShouldPanicCasesThroughTheRun) {
  auto expected_failure = make_case("fails_as_expected", []() -> std::optional<std::string> {
    panic("index out of range", std::source_location::current());
  });
  // Matched as a substring: "out of range" is found in "index out of range".
  expected_failure.should_panic = ShouldPanicWithText{"out of range"};
  // A returned message is held against the expected text just like the message of a panic.
  auto message_failure = make_case("returns_a_message", [] { return std::optional<std::string>("overflow in add"); });
  message_failure.should_panic = ShouldPanicWithText{"overflow"};
  // The exception's own text is "x" and would match, yet it is not compared: an exception that is
  // not a panic counts as a non-string value, and the message names its type.
  auto foreign = make_case("throws_foreign", []() -> std::optional<std::string> { throw std::logic_error("x"); });
  foreign.should_panic = ShouldPanicWithText{"x"};
  auto no_failure = make_case("never_fails", passes());
  no_failure.should_panic = ShouldPanicYes{};

  std::vector<CaseDescriptor> cases{expected_failure, message_failure, foreign, no_failure};
  EventLog log;
  ASSERT_TRUE(run_cases(threads(2), cases, log.handler()).has_value());
  EXPECT_EQ(log.record("fails_as_expected").outcome.kind, OutcomeKind::Passed);
  EXPECT_EQ(log.record("returns_a_message").outcome.kind, OutcomeKind::Passed);
  EXPECT_EQ(log.record("throws_foreign").outcome.message,
            "expected panic with string value,\n found non-string value: `std::logic_error`\n"
            "     expected substring: \"x\"");
  EXPECT_EQ(log.record("never_fails").outcome.message,
            "test did not panic as expected at runner\\execution_test.cpp:7:4");
}

TEST(Execution, EnsureTimeAgainstAZeroLimitThroughTheRun) {
  // A critical limit of zero is reached by every case, so the outcome does not hang
  // on how fast the machine is.
  TimeOptions zero;
  zero.unit = {0ms, 0ms};
  RunOptions report_time = threads(1);
  report_time.time_options = zero;
  RunOptions ensure_time = report_time;
  // The two sets of options differ only in this flag. The same case over the same limit passes
  // without it and ends as TimeLimitExceeded with it.
  ensure_time.time_options->error_on_excess = true;
  std::vector<CaseDescriptor> cases{make_case("quick", passes())};

  EventLog reported;
  ASSERT_TRUE(run_cases(report_time, cases, reported.handler()).has_value());
  EXPECT_EQ(reported.record("quick").outcome.kind, OutcomeKind::Passed);
  EXPECT_TRUE(reported.record("quick").exec_time.has_value());

  EventLog ensured;
  ASSERT_TRUE(run_cases(ensure_time, cases, ensured.handler()).has_value());
  EXPECT_EQ(ensured.record("quick").outcome.kind, OutcomeKind::TimeLimitExceeded);
}

// ---------------------------------------------------------------------------
// Environment variables

TEST(Execution, InvalidWorkerCountStopsTheRunBeforeAnyEvent) {
  ScopedEnv set(kTestThreadsVariable, "abc");
  std::vector<CaseDescriptor> cases{make_case("a", passes())};
  EventLog log;
  // Default options carry no worker count, so the variable is consulted. The bad value comes out
  // as a failure of the calling thread, not as an error result.
  EXPECT_EQ(failure_of([&] { (void)run_cases(RunOptions{}, cases, log.handler()); }),
            "GOLDEN_TEST_THREADS is `abc`, should be a positive integer.");
  EXPECT_TRUE(log.lines.empty());

  // The command line's count wins over the variable.
  EventLog counted;
  // The variable is still "abc" at this point.
  ASSERT_TRUE(run_cases(threads(1), cases, counted.handler()).has_value());
  EXPECT_EQ(counted.count_of("Finished a Passed"), 1u);
}

// ---------------------------------------------------------------------------
// Event order

TEST(Execution, OneWorkerRunsCasesStrictlyInTurn) {
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  const CaseFn exclusive = [&] {
    // The counter goes up before the sleep and down after it, so a second case started meanwhile
    // sees 2 and sets the flag. The flag stays set, so the check after the run cannot miss it.
    if (++running > 1) overlapped = true;
    std::this_thread::sleep_for(5ms);  // room for a wrongly started second case
    --running;
    return std::optional<std::string>();
  };
  std::vector<CaseDescriptor> cases{make_case("a", exclusive), make_case("b", exclusive), make_case("c", exclusive)};
  ExecutionSeams seams;
  // Shorter than the 5 ms each case sleeps, so the exact list of lines below also shows that one
  // worker gives no LongRunning notices.
  seams.long_running_period = 1ms;
  EventLog log;
  ASSERT_TRUE(run_cases(threads(1), cases, log.handler(), seams).has_value());
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"FilteredOut 0", "Planned 3", "Started a", "Finished a Passed",
                                                 "Started b", "Finished b Passed", "Started c", "Finished c Passed"}));
}

TEST(Execution, SeveralWorkersStartUpToTheCountBeforeWaiting) {
  // The first four cases meet inside their functions, which only works when four run
  // at the same time.
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  std::vector<CaseDescriptor> cases;
  for (int i = 0; i < 9; ++i) {
    cases.push_back(make_case("case" + std::to_string(i), [&, i] {
      // Cases 4 to 8 return at once; they are there to show that the run carries on past the first
      // batch.
      if (i >= 4) return std::optional<std::string>();
      std::unique_lock lock(mutex);
      ++arrived;
      all_in.notify_all();
      // With fewer than four workers arrived would stay below 4, and the waiting cases would fail
      // with this message after 30 seconds instead of hanging the test.
      if (!all_in.wait_for(lock, 30s, [&] { return arrived >= 4; })) {
        return std::optional<std::string>("the first four never ran together");
      }
      return std::optional<std::string>();
    }));
  }
  RunOptions options = threads(4);
  // Picks case0 to case8 and leaves out "unselected", hence the counts 1 and 9 checked below.
  options.filters = {"case"};
  cases.push_back(make_case("unselected", passes()));
  EventLog log;
  ASSERT_TRUE(run_cases(options, cases, log.handler()).has_value());

  // Two opening lines, then a Started and a Finished for each of the nine cases.
  ASSERT_EQ(log.lines.size(), 2u + 9u + 9u);
  EXPECT_EQ(log.lines[0], "FilteredOut 1");
  EXPECT_EQ(log.lines[1], "Planned 9");
  EXPECT_EQ(log.lines[2], "Started case0");
  EXPECT_EQ(log.lines[3], "Started case1");
  EXPECT_EQ(log.lines[4], "Started case2");
  EXPECT_EQ(log.lines[5], "Started case3");
  // Only the kind of event is checked: any of the first four cases may be the one that finishes
  // first.
  EXPECT_EQ(log.lines[6].rfind("Finished ", 0), 0u);
  for (const CompletionRecord& record : log.records) {
    EXPECT_EQ(record.outcome.kind, OutcomeKind::Passed) << record.descriptor.name;
  }
}

TEST(Execution, FinishedFollowsCompletionOrder) {
  // c ends first; a is let go when c's Finished is seen, b when a's is.
  Gate release_a, release_b;
  // The returned function refers to the gate itself, so the gates are declared before the cases
  // and live until the run is over. A wait that times out becomes the failure "stuck" and changes
  // the expected line.
  const auto waiting_for = [](Gate& gate) -> CaseFn {
    return [&gate] { return gate.wait() ? std::optional<std::string>() : std::optional<std::string>("stuck"); };
  };
  std::vector<CaseDescriptor> cases{make_case("a", waiting_for(release_a)), make_case("b", waiting_for(release_b)),
                                    make_case("c", passes())};
  EventLog log;
  log.react = [&](const std::string& line) {
    if (line == "Finished c Passed") release_a.open();
    if (line == "Finished a Passed") release_b.open();
  };
  // Three workers are needed: a and b both block until c has finished, so with two workers c would
  // not get its turn in time.
  ASSERT_TRUE(run_cases(threads(3), cases, log.handler()).has_value());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"FilteredOut 0", "Planned 3", "Started a", "Started b", "Started c",
                                                 "Finished c Passed", "Finished a Passed", "Finished b Passed"}));
}

TEST(Execution, LongRunningOncePerSlowCase) {
  // The slow case ends only after its notice, and then stays a few periods longer so
  // that a re-armed deadline would show as a second notice. The quick case finishes
  // long before its own deadline.
  constexpr auto period = 300ms;
  Gate noticed;
  std::vector<CaseDescriptor> cases{
      make_case("slow",
                [&noticed, period] {
                  // Should the notice not come, the case fails after the gate's timeout and the
                  // run still ends.
                  if (!noticed.wait()) return std::optional<std::string>("no notice");
                  std::this_thread::sleep_for(3 * period);
                  return std::optional<std::string>();
                }),
      make_case("quick", passes()),
  };
  EventLog log;
  log.react = [&](const std::string& line) {
    if (line == "LongRunning slow") noticed.open();
  };
  ExecutionSeams seams;
  seams.long_running_period = period;
  // At least two workers, because a run with one gives no such notices.
  ASSERT_TRUE(run_cases(threads(2), cases, log.handler(), seams).has_value());
  EXPECT_EQ(log.count_of("LongRunning slow"), 1u);
  // The quick case earns no notice when it finished before its deadline. On a
  // machine so loaded that it did not, one notice before it finished is right too.
  const std::size_t quick_started = log.index_of("Started quick");
  const std::size_t quick_finished = log.index_of("Finished quick Passed");
  // index_of gives the size for a missing line, so this has to hold before times is indexed with
  // the result.
  ASSERT_LT(quick_finished, log.lines.size());
  ASSERT_LT(quick_started, quick_finished);
  const auto quick_took = log.times[quick_finished] - log.times[quick_started];
  if (quick_took < period) {
    EXPECT_EQ(log.count_of("LongRunning quick"), 0u);
  } else {
    std::cout << "[ NOTE     ] the quick case took longer than its deadline on this machine\n";
    EXPECT_LE(log.count_of("LongRunning quick"), 1u);
    if (log.count_of("LongRunning quick") == 1) {
      EXPECT_LT(log.index_of("LongRunning quick"), log.index_of("Finished quick Passed"));
    }
  }
  EXPECT_LT(log.index_of("LongRunning slow"), log.index_of("Finished slow Passed"));
  // The slow case needs one period until its notice and three more after it, about 1200 ms in all,
  // so it is expected to end last.
  EXPECT_EQ(log.lines.back(), "Finished slow Passed");
}

TEST(Execution, NoLongRunningWithOneWorker) {
  std::vector<CaseDescriptor> cases{make_case("slow", [] {
    // Twenty periods of 5 ms, so a notice would have had ample time to appear.
    std::this_thread::sleep_for(100ms);  // many periods
    return std::optional<std::string>();
  })};
  ExecutionSeams seams;
  seams.long_running_period = 5ms;
  EventLog log;
  ASSERT_TRUE(run_cases(threads(1), cases, log.handler(), seams).has_value());
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"FilteredOut 0", "Planned 1", "Started slow", "Finished slow Passed"}));
}

// ---------------------------------------------------------------------------
// Ending early

TEST(Execution, FailFastWithOneWorkerStartsNothingAfterTheFailure) {
  std::atomic<int> later_runs{0};
  const CaseFn later = [&later_runs] {
    ++later_runs;
    return std::optional<std::string>();
  };
  std::vector<CaseDescriptor> cases{make_case("a", passes()),
                                    make_case("b", [] { return std::optional<std::string>("no"); }),
                                    make_case("c", later), make_case("d", later)};
  RunOptions options = threads(1);
  options.fail_fast = true;
  EventLog log;
  ASSERT_TRUE(run_cases(options, cases, log.handler()).has_value());
  EXPECT_EQ(later_runs.load(), 0);
  // The plan still says 4. The cases c and d were counted before the failure and then get no
  // events at all, not even an Ignored.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"FilteredOut 0", "Planned 4", "Started a", "Finished a Passed",
                                                 "Started b", "Finished b Failed"}));
}

TEST(Execution, FailFastAbandonsRunningWorkers) {
  // The blocked case outlives the run; everything it touches is shared with it.
  auto release = std::make_shared<Gate>();
  auto later_runs = std::make_shared<std::atomic<int>>(0);
  std::vector<CaseDescriptor> cases{
      make_case("blocked",
                [release] {
                  release->wait();
                  return std::optional<std::string>();
                }),
      make_case("fails", [] { return std::optional<std::string>("no"); }),
      make_case("never",
                [later_runs] {
                  ++*later_runs;
                  return std::optional<std::string>();
                }),
  };
  // Two workers let "blocked" hold one while "fails" uses the other. "never" has to wait for a
  // free place, and the failure ends the run before it gets one.
  RunOptions options = threads(2);
  options.fail_fast = true;
  EventLog log;
  const WorkersDone workers;
  ASSERT_TRUE(run_cases(options, cases, log.handler(), workers.seams()).has_value());
  // Opened only after the run has returned. A run that waited for its workers would have logged a
  // Finished line for the blocked case, which the list below rules out. It must also come before
  // await_all, which would otherwise sit through the gate's timeout.
  release->open();
  EXPECT_TRUE(workers.await_all());
  // Read once the workers are done, so a late start of "never" would be counted too.
  EXPECT_EQ(*later_runs, 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"FilteredOut 0", "Planned 3", "Started blocked", "Started fails",
                                                 "Finished fails Failed"}));
}

TEST(Execution, SinkErrorEndsTheRunAtOnce) {
  // A worker left running by the early end may outlive the run; it is awaited
  // before the test ends.
  auto runs = std::make_shared<std::atomic<int>>(0);
  const CaseFn counting = [runs] {
    ++*runs;
    return std::optional<std::string>();
  };
  std::vector<CaseDescriptor> cases{make_case("a", counting), make_case("b", counting)};
  for (std::uint64_t workers : {1u, 2u}) {
    SCOPED_TRACE(workers);
    *runs = 0;
    int events = 0;
    const EventHandler failing_on_first_finish = [&](const RunEvent& event) -> IoResult<void> {
      // Counts the failing event as well, since it is raised before the error is returned.
      ++events;
      if (std::holds_alternative<Finished>(event)) return fail(IoError::simple(ErrorKind::BrokenPipe));
      return {};
    };
    const WorkersDone done;
    const auto result = run_cases(threads(workers), cases, failing_on_first_finish, done.seams());
    // Placed before the assertion that can leave the test, and before the next round resets the
    // shared counter, so no worker from this round can disturb either.
    EXPECT_TRUE(done.await_all());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::BrokenPipe);
    // With one worker b is never started; with two it may already have run.
    if (workers == 1) {
      EXPECT_EQ(runs->load(), 1);
      // FilteredOut, Planned, Started a and Finished a; nothing is sent after the handler's error.
      EXPECT_EQ(events, 4);
    }
  }
}

// ---------------------------------------------------------------------------
// Refused threads

TEST(Execution, WouldBlockRunsTheCaseOnTheRunnerThread) {
  std::vector<std::string> asked;
  ExecutionSeams seams;
  // Notes the request and drops the body, so if a case runs at all, the runner must have called it
  // by another way than the thread it asked for.
  seams.spawn_thread = [&asked](const std::string& name, std::size_t stack_bytes,
                                std::function<void()>) -> IoResult<NativeThread> {
    asked.push_back(name + " " + std::to_string(stack_bytes));
    return fail(IoError::simple(ErrorKind::WouldBlock));
  };
  std::thread::id ran_on;
  std::vector<CaseDescriptor> cases{
      make_case("in_place",
                [&ran_on] {
                  ran_on = std::this_thread::get_id();
                  print_out("captured in place\n");
                  return std::optional<std::string>("failed in place");
                }),
      make_case("also_in_place", passes()),
  };
  for (std::uint64_t workers : {1u, 2u}) {
    SCOPED_TRACE(workers);
    asked.clear();
    EventLog log;
    ASSERT_TRUE(run_cases(threads(workers), cases, log.handler(), seams).has_value());
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    // Worked out from the same environment settings instead of a fixed number, so the test also
    // holds where the stack size is configured differently.
    const std::string stack = " " + std::to_string(worker_stack_bytes(RunnerSettings::from_environment()));
    // One request per case, in order: a refusal does not stop the runner from asking for a thread
    // again for the next case.
    EXPECT_EQ(asked, (std::vector<std::string>{"in_place" + stack, "also_in_place" + stack}));
    EXPECT_EQ(log.record("in_place").outcome.kind, OutcomeKind::Failed);
    // The returned message "failed in place" decides the outcome but is not written to the output.
    EXPECT_EQ(log.record("in_place").output, "captured in place\n");
    EXPECT_EQ(log.record("also_in_place").outcome.kind, OutcomeKind::Passed);
    // The runner thread's own output is not left captured.
    EXPECT_EQ(current_capture(), nullptr);
  }
}

TEST(Execution, OtherThreadRefusalFailsTheRunnerThread) {
  ExecutionSeams seams;
  seams.spawn_thread = [](const std::string&, std::size_t, std::function<void()>) -> IoResult<NativeThread> {
    // Any kind other than WouldBlock will do here; this one must not lead to the case being run in
    // place.
    return fail(IoError::with_message(ErrorKind::OutOfMemory, "no threads today"));
  };
  std::vector<CaseDescriptor> cases{make_case("never_runs", passes())};
  EventLog log;
  EXPECT_EQ(failure_of([&] { (void)run_cases(threads(1), cases, log.handler(), seams); }),
            "failed to spawn thread to run test: no threads today");
  // Started is sent before the thread is requested, so it shows up although the case did not run,
  // and no Finished follows it.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"FilteredOut 0", "Planned 1", "Started never_runs"}));
}

// ---------------------------------------------------------------------------
// Joining

TEST(Execution, WorkerFailingAfterItsRecordTurnsPassIntoFailure) {
  ExecutionSeams seams;
  // The record is already on its way when this throws, so the runner learns of it only by joining
  // the worker, and must do so before it reports the outcome.
  seams.after_record_sent = [] { throw std::runtime_error("late trouble"); };
  std::vector<CaseDescriptor> cases{make_case("passes", passes()),
                                    make_case("fails", [] { return std::optional<std::string>("no"); })};
  for (std::uint64_t workers : {1u, 2u}) {
    SCOPED_TRACE(workers);
    EventLog log;
    ASSERT_TRUE(run_cases(threads(workers), cases, log.handler(), seams).has_value());
    EXPECT_EQ(log.record("passes").outcome.kind, OutcomeKind::FailedWithMessage);
    EXPECT_EQ(log.record("passes").outcome.message, "panicked after reporting success");
    // A case that had already failed keeps its own outcome; only a reported pass is replaced.
    EXPECT_EQ(log.record("fails").outcome.kind, OutcomeKind::Failed);
  }
}

}  // namespace
}  // namespace golden
