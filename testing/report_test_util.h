// Helpers for the report tests: cases, scripted run events, sinks that record
// colour changes or fail, and byte-exact comparison with a readable diff.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/driver.h"
#include "report/sink.h"
#include "report/writer.h"
#include "runner/outcome.h"
#include "testing/temp_folder.h"

namespace golden::report_testing {

using namespace std::chrono_literals;

inline CaseDescriptor make_case(std::string name, CaseKind kind = CaseKind::Integration) {
  CaseDescriptor descriptor;
  descriptor.name = std::move(name);
  descriptor.case_kind = kind;
  descriptor.source_path = "tests\\golden_quorl.cpp";
  return descriptor;
}

inline CaseOutcome outcome_of(OutcomeKind kind, std::string message = {}) {
  CaseOutcome outcome;
  outcome.kind = kind;
  outcome.message = std::move(message);
  return outcome;
}

inline CompletionRecord record_of(const CaseDescriptor& descriptor, CaseOutcome outcome, std::string output = {},
                                  std::optional<std::chrono::nanoseconds> exec_time = std::nullopt) {
  CompletionRecord record;
  record.descriptor = descriptor;
  record.outcome = std::move(outcome);
  record.output = std::move(output);
  record.exec_time = exec_time;
  return record;
}

// The nine golden case names in registry order.
inline const std::vector<std::string>& golden_names() {
  static const std::vector<std::string> names = {"golden_cleanup_session_empty",
                                                 "golden_deliver",
                                                 "golden_deliver_no_target",
                                                 "golden_list_empty",
                                                 "golden_session_resume_empty",
                                                 "golden_setup",
                                                 "golden_stop_all",
                                                 "golden_stop_nonexistent",
                                                 "golden_unknown_cmd"};
  return names;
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
  return "\nthread '" + std::string(thread) +
         "' (4242) panicked at tests\\golden_quorl.cpp:187:5:\nassertion `left == right` failed\n  left: 1\n"
         " right: 0\nnote: run with `GOLDEN_BACKTRACE=1` environment variable to display a backtrace\n";
}

// A scripted event sequence standing in for run_cases; stops at the first error
// as run_cases does.
struct Script {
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
    started(record.descriptor);
    return finished(std::move(record));
  }

  CaseRunner runner() const {
    return [this](const EventSink& sink) -> IoResult<void> {
      for (const auto& event : events) {
        if (auto handled = sink(event); !handled) return handled;
      }
      return {};
    };
  }
};

// All nine pass, in the completion order of the examples.
inline Script all_pass_script() {
  Script script;
  script.filtered_out(0).planned(9);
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
  script.filtered_out(3).planned(6);
  script.run(record_of(make_case("golden_setup"), outcome_of(OutcomeKind::Passed), "setup said hello\n", 34ms));
  script.run(
      record_of(make_case("golden_unknown_cmd"), outcome_of(OutcomeKind::Failed), "unknown command output\n", 2ms));
  script.run(record_of(make_case("golden_deliver"),
                       outcome_of(OutcomeKind::FailedWithMessage, "golden exit code mismatch"), "checking exit code\n",
                       10ms));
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
    if (budget_-- <= 0) return fail(IoError::simple(ErrorKind::BrokenPipe));
    ++writes;
    text += bytes;
    return {};
  }
  IoResult<void> flush() override { return {}; }
  std::string text;
  int writes = 0;

 private:
  int budget_;
};

// Control characters made visible, so that a diff shows what differs.
inline std::string visible(std::string_view line) {
  std::string out;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));  // last line without a line end
      break;
    }
    lines.emplace_back(std::string(text.substr(start, end - start)) + "\n");
    start = end + 1;
  }
  return lines;
}

// Byte-exact comparison; on mismatch a line diff ("-" expected, "+" actual).
inline ::testing::AssertionResult same_text(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  const auto a = split_lines(expected);
  const auto b = split_lines(actual);
  // Longest common subsequence over lines; the texts are small.
  std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  std::ostringstream diff;
  diff << "texts differ (- expected, + actual, \\x0A marks a line end):\n";
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      diff << "  " << visible(a[i]) << "\n";
      ++i;
      ++j;
    } else if (j < b.size() && (i == a.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
      diff << "+ " << visible(b[j++]) << "\n";
    } else {
      diff << "- " << visible(a[i++]) << "\n";
    }
  }
  return ::testing::AssertionFailure() << diff.str();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string testdata(std::string_view name) {
  const std::filesystem::path path = std::filesystem::path(GOLDEN_SOURCE_DIR) / "report" / "testdata" / name;
  if (!std::filesystem::exists(path)) ADD_FAILURE() << "missing baseline " << path;
  return read_file(path);
}

// The run time varies; only its digits are replaced (in both texts compared).
inline std::string mask_run_time(const std::string& text) {
  static const std::regex run_time("finished in [0-9]+\\.[0-9]{2}s");
  return std::regex_replace(text, run_time, "finished in #.##s");
}

using test_support::TempFolder;

// Runs a helper program with `input` on its standard input; its standard output
// and exit status come back.
struct ProgramResult {
  int status = -1;  // as std::system gives it
  std::string output;
  // 127 is the shell's "command not found".
  bool status_is(int code) const {
#ifdef _WIN32
    return status == code;
#else
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
#endif
  }
};
inline ProgramResult run_with_input(const std::string& command, std::string_view input, const TempFolder& folder) {
  const auto input_path = folder.path() / "input";
  const auto output_path = folder.path() / "output";
  {
    std::ofstream file(input_path, std::ios::binary);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const std::string full = command + " < '" + input_path.string() + "' > '" + output_path.string() + "' 2>&1";
  ProgramResult result;
  result.status = std::system(full.c_str());
  result.output = read_file(output_path);
  return result;
}

}  // namespace golden::report_testing
