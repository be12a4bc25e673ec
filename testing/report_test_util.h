// Helpers for the report tests: cases, scripted run events, sinks that record
// colour changes or fail, and the stored expected reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "report/driver.h"
#include "report/sink.h"
#include "report/writer.h"
#include "runner/outcome.h"
#include "testing/read_file.h"
#include "testing/text_diff.h"

namespace golden::test_support {

using namespace std::chrono_literals;

// Sets only the name, the kind and the path; everything else keeps the default of CaseDescriptor.
// A test that needs more, such as an ignored case, changes the returned object, as mixed_script
// does.
inline CaseDescriptor make_case(std::string name, CaseKind kind = CaseKind::Integration) {
  CaseDescriptor descriptor;
  descriptor.name = std::move(name);
  descriptor.case_kind = kind;
  // A fixed spelling with a backslash on every platform, matching the location in failure_text, so
  // that expected texts do not depend on where the tests run.
  descriptor.source_path = "tests\\golden_quorl.cpp";
  return descriptor;
}

inline CaseOutcome outcome_of(OutcomeKind kind, std::string message = {}) {
  CaseOutcome outcome;
  outcome.kind = kind;
  outcome.message = std::move(message);
  return outcome;
}

// The defaults describe a case that printed nothing and was not timed. An absent time is nullopt,
// which is different from a measured time of zero.
inline CompletionRecord record_of(const CaseDescriptor& descriptor, CaseOutcome outcome, std::string output = {},
                                  std::optional<std::chrono::nanoseconds> exec_time = std::nullopt) {
  CompletionRecord record;
  record.descriptor = descriptor;
  record.outcome = std::move(outcome);
  record.output = std::move(output);
  record.exec_time = exec_time;
  return record;
}

// The names in the completion order of the examples.
inline const std::vector<std::string>& completion_order() {
  static const std::vector<std::string> names = {"golden_setup",
                                                 "golden_list_empty",
                                                 "golden_stop_all",
                                                 "golden_deliver",
                                                 "golden_unknown_cmd",
                                                 "golden_stop_nonexistent",
                                                 "golden_deliver_no_target",
                                                 "golden_session_resume_empty",
                                                 "golden_cleanup_session_empty"};
  return names;
}

// A failure report as a failed golden check leaves it in the captured output.
inline std::string failure_text(std::string_view thread) {
  // Only the thread name varies. The thread number 4242 and the source position are constants, so
  // the text can be compared with a stored report. It begins and ends with a newline.
  return "\nthread '" + std::string(thread) +
         "' (4242) panicked at tests\\golden_quorl.cpp:187:5:\nassertion `left == right` failed\n  left: 1\n"
         " right: 0\nnote: run with `GOLDEN_BACKTRACE=1` environment variable to display a backtrace\n";
}

// A scripted event sequence standing in for run_cases; stops at the first error
// as run_cases does.
struct Script {
  // Replayed front to back, so the order of the builder calls is the order the handler sees.
  // Nothing checks that the sequence is consistent: the count given to planned() must be matched
  // by hand with the cases that follow.
  std::vector<RunEvent> events;

  Script& filtered_out(std::uint64_t count) {
    events.emplace_back(FilteredOut{count});
    return *this;
  }
  Script& planned(std::uint64_t count, std::optional<std::uint64_t> seed = std::nullopt) {
    events.emplace_back(Planned{count, seed});
    return *this;
  }
  Script& started(const CaseDescriptor& descriptor) {
    events.emplace_back(Started{descriptor});
    return *this;
  }
  Script& long_running(const CaseDescriptor& descriptor) {
    events.emplace_back(LongRunning{descriptor});
    return *this;
  }
  Script& finished(CompletionRecord record) {
    events.emplace_back(Finished{std::move(record)});
    return *this;
  }
  // Started and Finished for one case.
  Script& run(CompletionRecord record) {
    // Must come before the next line, which moves the record away and its descriptor with it.
    started(record.descriptor);
    return finished(std::move(record));
  }

  // The returned source holds a pointer to this Script and not a copy of the events, so the Script
  // must outlive it. Events are read when the source is called: those appended after source() are
  // included, and each call starts again from the first event.
  EventSource source() const {
    return [this](const EventHandler& handler) -> IoResult<void> {
      for (const auto& event : events) {
        // Passes the handler's error on unchanged. If the third event fails, the fourth is never
        // delivered.
        if (auto handled = handler(event); !handled) return handled;
      }
      return {};
    };
  }
};

// All nine pass, in the completion order of the examples.
inline Script all_pass_script() {
  Script script;
  script.filtered_out(0).planned(9);
  // All nine cases start before the first one finishes, as in a run with every case in flight at
  // once. The scripts below use run() instead, where each case finishes before the next starts.
  for (const auto& name : completion_order()) script.started(make_case(name));
  for (const auto& name : completion_order())
    script.finished(record_of(make_case(name), outcome_of(OutcomeKind::Passed)));
  return script;
}

// golden_deliver fails second; the rest pass.
inline Script one_failure_script() {
  Script script;
  script.filtered_out(0).planned(9);
  std::vector<std::string> order = completion_order();
  // Moves golden_deliver from index 3 to index 1, right after golden_setup. The erase relies on
  // the name being in completion_order(), since erasing end() is undefined. `order` is a copy, so
  // the shared list stays as it is.
  order.erase(std::find(order.begin(), order.end(), "golden_deliver"));
  order.insert(order.begin() + 1, "golden_deliver");
  for (const auto& name : order) {
    if (name == "golden_deliver") {
      script.run(record_of(make_case(name), outcome_of(OutcomeKind::Failed), failure_text(name)));
    } else {
      script.run(record_of(make_case(name), outcome_of(OutcomeKind::Passed)));
    }
  }
  return script;
}

// Four passes, golden_deliver fails, four more pass.
inline Script failure_after_four_script() {
  Script script;
  script.filtered_out(0).planned(9);
  // The completion order without golden_deliver. The two loops below take indices 0 to 3 and 4 to
  // 7, so the list must keep eight names, which with the failure make the nine planned.
  const std::vector<std::string> passing = {"golden_setup",
                                            "golden_list_empty",
                                            "golden_stop_all",
                                            "golden_unknown_cmd",
                                            "golden_stop_nonexistent",
                                            "golden_deliver_no_target",
                                            "golden_session_resume_empty",
                                            "golden_cleanup_session_empty"};
  for (std::size_t i = 0; i < 4; ++i) script.run(record_of(make_case(passing[i]), outcome_of(OutcomeKind::Passed)));
  script.run(record_of(make_case("golden_deliver"), outcome_of(OutcomeKind::Failed), failure_text("golden_deliver")));
  for (std::size_t i = 4; i < 8; ++i) script.run(record_of(make_case(passing[i]), outcome_of(OutcomeKind::Passed)));
  return script;
}

// One of each outcome, with output and execution times (time reporting on).
inline Script mixed_script() {
  CaseDescriptor ignored_with_message = make_case("golden_list_empty");
  ignored_with_message.ignore = true;
  ignored_with_message.ignore_message = "needs the agent host";
  CaseDescriptor ignored = make_case("golden_stop_all");
  ignored.ignore = true;
  Script script;
  // Three filtered out and six planned account for the nine example names; six records must
  // follow.
  script.filtered_out(3).planned(6);
  script.run(record_of(make_case("golden_setup"), outcome_of(OutcomeKind::Passed), "setup said hello\n", 34ms));
  script.run(
      record_of(make_case("golden_unknown_cmd"), outcome_of(OutcomeKind::Failed), "unknown command output\n", 2ms));
  script.run(record_of(make_case("golden_deliver"),
                       outcome_of(OutcomeKind::FailedWithMessage, "golden exit code mismatch"), "checking exit code\n",
                       10ms));
  // Ignored cases carry neither output nor a time, although the others in this script are timed.
  script.run(record_of(ignored_with_message, outcome_of(OutcomeKind::Ignored)));
  script.run(record_of(ignored, outcome_of(OutcomeKind::Ignored)));
  script.run(
      record_of(make_case("golden_stop_nonexistent"), outcome_of(OutcomeKind::TimeLimitExceeded), "slow\n", 1500ms));
  return script;
}

// Records colour changes as markers: "<green>ok</>".
class MarkingSink final : public Sink {
 public:
  IoResult<void> write(std::string_view bytes) override {
    text += bytes;
    return {};
  }
  IoResult<void> flush() override { return {}; }
  bool is_colour_terminal() const override { return true; }
  IoResult<bool> set_foreground(Colour colour) override {
    static constexpr const char* kNames[] = {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"};
    const auto number = static_cast<unsigned>(colour);
    // Values 0 to 7 index the names, so 2 gives "<green>". Any other value becomes "<bright>",
    // which keeps the lookup inside the array.
    text += "<" + std::string(number < 8 ? kNames[number] : "bright") + ">";
    return true;
  }
  IoResult<bool> reset_colours() override {
    text += "</>";
    return true;
  }
  std::string text;
};

// Accepts `budget` writes, then fails every write.
class FailingSink final : public Sink {
 public:
  explicit FailingSink(int budget) : budget_(budget) {}
  IoResult<void> write(std::string_view bytes) override {
    // With a budget of 2 the first two writes succeed and the third finds 0 and fails. The budget
    // keeps falling below zero, so later writes fail too. A refused write changes neither `text`
    // nor `writes`.
    if (budget_-- <= 0) return fail(IoError::simple(ErrorKind::BrokenPipe));
    ++writes;
    text += bytes;
    return {};
  }
  // Succeeds even when the budget is spent, so an error seen by a test comes from a write.
  IoResult<void> flush() override { return {}; }
  std::string text;
  int writes = 0;

 private:
  int budget_;
};

inline std::string testdata(std::string_view name) {
  const std::filesystem::path path = std::filesystem::path(GOLDEN_SOURCE_DIR) / "report" / "testdata" / name;
  // A missing file marks the test as failed but does not stop it: read_file then returns an empty
  // string, and the caller's comparison still runs.
  if (!std::filesystem::exists(path)) ADD_FAILURE() << "missing baseline " << path;
  return read_file(path);
}

// The run time varies; only its digits are replaced (in both texts compared).
inline std::string mask_run_time(const std::string& text) {
  // Needs exactly two decimals: "finished in 12.34s" becomes "finished in #.##s", while "finished
  // in 12.345s" stays as it is and would show up as a difference.
  static const std::regex run_time("finished in [0-9]+\\.[0-9]{2}s");
  return std::regex_replace(text, run_time, "finished in #.##s");
}

}  // namespace golden::test_support
