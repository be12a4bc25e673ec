#include "program/entry.h"

#include <cstddef>
#include <cstdio>
#include <expected>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/args.h"
#include "platform/exit.h"
#include "platform/interrupt.h"
#include "platform/io_error.h"
#include "platform/leftovers.h"
#include "platform/stdio.h"
#include "report/attempt_view.h"
#include "report/colour.h"
#include "report/difference_view.h"
#include "report/driver.h"
#include "report/sink.h"
#include "runner/capture.h"
#include "runner/cmdline.h"
#include "text/debug.h"
#include "runner/crash_hook.h"
#include "runner/execution.h"
#include "runner/failure.h"
#include "program/listing.h"
#include "runner/golden_differences.h"
#include "runner/report_forms.h"
#include "runner/run.h"
#include "runner/settings.h"

namespace golden {

namespace {

constexpr int kFailureStatus = 101;

// The code the cases check: the JUnit form names it as the class of a unit case
// at its top level.
constexpr std::string_view kCodeUnderTest = "quorl";

// Everything the runner printed reaches standard output before the process ends.
void flush_printed_output() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
}

// `status`, for the process to end with once what it printed is out.
int with_output_flushed(int status) {
  flush_printed_output();
  return status;
}

int fail_with(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  (void)write_stderr(line);
  return with_output_flushed(kFailureStatus);
}

std::expected<std::vector<CaseDescriptor>, std::string> copy_registry(std::span<const CaseDescriptor> registry) {
  std::vector<CaseDescriptor> cases;
  cases.reserve(registry.size());
  for (const CaseDescriptor& descriptor : registry) {
    switch (descriptor.function_kind) {
      case FunctionKind::StaticCase:
      case FunctionKind::StaticBenchmark: cases.push_back(descriptor); break;
      case FunctionKind::StaticBenchmarkAsCase:
      case FunctionKind::DynamicCase:
      case FunctionKind::DynamicBenchmark:
      case FunctionKind::DynamicBenchmarkAsCase:
        return std::unexpected(
            "non-static cases were passed to the static entry (first: " + debug_text(descriptor.name) + ")");
    }
  }
  return cases;
}

// Removes the crash hook however the run ends, a failure of this thread included.
class CrashHookGuard {
 public:
  CrashHookGuard() { install_crash_hook(); }
  CrashHookGuard(const CrashHookGuard&) = delete;
  CrashHookGuard& operator=(const CrashHookGuard&) = delete;
  ~CrashHookGuard() { remove_crash_hook(); }
};

// What the golden files and kept homes became, after the report and on standard
// error, so that the report forms on standard output stay whole.
void write_after_run_lines(Run& run, bool every_case_ran_and_passed) {
  // An interrupted run is ending: it says nothing more.
  stop_here_when_interrupted();
  std::string text;
  for (const std::string& line : run.after_run_lines(every_case_ran_and_passed)) text += line + '\n';
  if (!text.empty()) (void)write_stderr(text);
}

// The failing golden comparisons in a view a person can read, after the report
// and while its colours still hold, on standard error.
void write_difference_view(Run& run, const RunSummary& summary, const DifferenceColours& colours) {
  if (!run.wants_difference_view()) return;
  // An interrupted run is ending: it says nothing more.
  stop_here_when_interrupted();
  const std::string text = difference_view(run.take_differences(), summary.reported, colours);
  if (!text.empty()) (void)write_stderr(text);
}

// What differed between the attempts of repeated cases, after the report and
// the difference view, in the colours of the view, on standard error.
void write_attempt_view(Run& run, const RunSummary& summary, const DifferenceColours& colours) {
  if (run.attempts() <= 1) return;
  // An interrupted run is ending: it says nothing more.
  stop_here_when_interrupted();
  const std::string text = attempt_view(run.take_attempt_findings(), summary.reported, colours);
  if (!text.empty()) (void)write_stderr(text);
}

// The run with its report on standard output, a colour terminal when there is one.
IoResult<bool> report_on_stdout(Run& run, const std::vector<CaseDescriptor>& cases, const ExecutionSeams& seams,
                                RunSummary& summary) {
  const RunOptions& options = run.options();
  const std::unique_ptr<Sink> terminal = open_colour_terminal();
  StdoutSink plain;
  Sink& sink = terminal ? *terminal : plain;
  const bool colour = report_form(options.format).coloured && use_colour(options);
  const ConsoleForColour console(sink, colour);
  IoResult<bool> outcome = run_with_report(
      options, cases, sink, colour, run.worker_count(), kCodeUnderTest,
      [&](const EventHandler& events) { return run_cases(run, cases, events, seams); }, &summary);
  const DifferenceColours colours = difference_colours(sink, colour);
  write_difference_view(run, summary, colours);
  write_attempt_view(run, summary, colours);
  return outcome;
}

// Answers the command line: the usage text, an error, the listing, or the run.
int answer_command_line(const std::vector<std::string>& arguments, const std::vector<CaseDescriptor>& cases,
                        const RunnerSettings& settings, const ExecutionSeams& seams) {
  ParseOutcome parsed = parse_command_line(arguments, settings);
  if (const auto* help = std::get_if<HelpAsked>(&parsed)) {
    // Ending with status 0 would claim the usage text was shown.
    if (auto written = write_stdout(help->usage); !written) {
      return fail_with("failed to write the usage text to standard output: " + written.error().display());
    }
    return with_output_flushed(0);
  }
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) return fail_with(error->message);
  const RunOptions& options = std::get<RunOptions>(parsed);
  // Whatever is written next continues this line; a failed write of the warning
  // must not stop the run.
  if (options.logfile) (void)write_stdout(kLogfileWarning);

  if (options.list) {
    if (auto listed = list_cases(options, cases); !listed) {
      return fail_with("io error when listing tests: " + listed.error().debug());
    }
    return with_output_flushed(0);
  }

  auto prepared = Run::prepare(options, settings);
  if (!prepared) return fail_with(prepared.error());
  Run& run = **prepared;
  RunSummary summary;
  IoResult<bool> outcome = [&]() -> IoResult<bool> {
    if (options.no_capture) return report_on_stdout(run, cases, seams, summary);
    install_stdio_capture();
    set_capture_inheritance(true);
    CrashHookGuard hook;
    return report_on_stdout(run, cases, seams, summary);
  }();
  write_after_run_lines(run, summary.passed == cases.size());
  if (!outcome) return fail_with("io error when listing tests: " + outcome.error().debug());
  return with_output_flushed(*outcome ? 0 : kFailureStatus);
}

// answer_command_line with its failure contained: a failure of this thread ends in the
// failure status, and cases a run left behind are ended.
int contain_failures(const std::vector<std::string>& arguments, const std::vector<CaseDescriptor>& cases,
                     const RunnerSettings& settings, const ExecutionSeams& seams) {
  int status = kFailureStatus;
  try {
    status = answer_command_line(arguments, cases, settings, seams);
  } catch (const Panic&) {
    // The failure report is already on standard error.
    status = with_output_flushed(kFailureStatus);
  }
  // An interrupted run ends the way the interrupt ends it, not with this status.
  stop_here_when_interrupted();
  // A run that ended early (fail-fast, a report that could not be written)
  // leaves cases running: their tools are ended and their homes removed here,
  // and the process ends at once, before static destruction meets their threads
  // and without waiting for any of them.
  if (clean_up_leftovers()) {
    flush_printed_output();
    end_process_now(status);
  }
  return status;
}

// The runner's variables, read here once for the whole process, and the failure
// reports set up on this, the main thread, before any other thread exists.
RunnerSettings start_runner() {
  RunnerSettings settings = RunnerSettings::from_environment();
  install_failure_runtime(backtrace_style_of(settings[kBacktraceVariable]));
  return settings;
}

std::string invalid_argument_message(std::size_t position, std::string_view lossy) {
  return "argument " + std::to_string(position) +
         " of the command line is not valid Unicode text: " + debug_text(lossy);
}

std::expected<std::vector<std::string>, std::string> decode_arguments(int argc, char** argv) {
  auto given = process_arguments(argc, argv);
  if (!given) return std::unexpected("cannot read the command line: " + given.error().display());
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < given->size(); ++i) {
    ProcessArgument& argument = (*given)[i];
    if (!argument.valid_unicode) return std::unexpected(invalid_argument_message(i, argument.text));
    arguments.push_back(std::move(argument.text));
  }
  return arguments;
}

}  // namespace

int run_entry(const std::vector<std::string>& arguments, std::span<const CaseDescriptor> registry,
              const ExecutionSeams& seams) {
  ignore_broken_pipe_signal();
  const RunnerSettings settings = start_runner();
  auto cases = copy_registry(registry);
  if (!cases) return fail_with(cases.error());
  return contain_failures(arguments, *cases, settings, seams);
}

int run_entry(int argc, char** argv, std::span<const CaseDescriptor> registry, const ExecutionSeams& seams) {
  ignore_broken_pipe_signal();
  install_interrupt_handling();
  const RunnerSettings settings = start_runner();
  auto cases = copy_registry(registry);
  if (!cases) return fail_with(cases.error());
  // Nothing is parsed from a command line that is not text.
  auto arguments = decode_arguments(argc, argv);
  if (!arguments) return fail_with(arguments.error());
  return contain_failures(*arguments, *cases, settings, seams);
}

}  // namespace golden
