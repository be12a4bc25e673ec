#include "runner/execution.h"

#include <cxxabi.h>

#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <source_location>
#include <typeinfo>
#include <utility>
#include <variant>

#include "platform/env.h"
#include "platform/fatal.h"
#include "platform/interrupt.h"
#include "platform/leftovers.h"
#include "runner/capture.h"
#include "text/debug.h"
#include "text/demangle.h"
#include "runner/failure.h"
#include "text/number.h"
#include "runner/selection.h"

namespace golden {

namespace {

constexpr std::size_t kDefaultStackBytes = 2 * 1024 * 1024;

}  // namespace

// ---------------------------------------------------------------------------
// The result channel

void ResultChannel::send(std::list<CompletionRecord>& slot) noexcept {
  {
    std::lock_guard lock(mutex_);
    records_.splice(records_.end(), slot);
  }
  arrived_.notify_one();
}

std::optional<CompletionRecord> ResultChannel::receive(
    const std::optional<Clock::time_point>& deadline) {
  std::unique_lock lock(mutex_);
  const auto have_record = [this] { return !records_.empty(); };
  if (deadline) {
    if (!arrived_.wait_until(lock, *deadline, have_record)) return std::nullopt;
  } else {
    arrived_.wait(lock, have_record);
  }
  CompletionRecord record = std::move(records_.front());
  records_.pop_front();
  return record;
}

bool CaseWorker::join() {
  thread_.join();
  return state_->failed.load();
}

// ---------------------------------------------------------------------------
// Worker count, stack size and time thresholds

std::size_t worker_count() {
  const EnvValue variable = get_env(kTestThreadsVariable);
  if (const auto value = variable.text()) {
    const auto parsed = parse_u64(*value);
    if (!parsed || *parsed == 0 || *parsed > std::numeric_limits<std::size_t>::max()) {
      panic(std::string(kTestThreadsVariable) + " is `" + *value + "`, should be a positive integer.",
            std::source_location::current());
    }
    return static_cast<std::size_t>(*parsed);
  }
  const std::size_t processors = processor_count();
  return processors == 0 ? 1 : processors;
}

std::size_t worker_count(const RunOptions& options) {
  return options.test_threads ? static_cast<std::size_t>(*options.test_threads) : worker_count();
}

std::size_t worker_stack_bytes() {
  // Read at the first thread creation and kept, so that all workers of a run agree.
  static const std::size_t bytes = [] {
    if (const auto value = get_env(kMinStackVariable).text()) {
      if (const auto parsed = parse_u64(*value);
          parsed && *parsed <= std::numeric_limits<std::size_t>::max()) {
        return static_cast<std::size_t>(*parsed);
      }
    }
    return kDefaultStackBytes;
  }();
  return bytes;
}

namespace {

std::chrono::nanoseconds milliseconds_saturated(std::uint64_t millis) {
  constexpr auto max_millis =
      static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000);
  if (millis > max_millis) return std::chrono::nanoseconds::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(millis));
}

}  // namespace

std::optional<TimeThreshold> thresholds_from_env(const char* variable) {
  const auto value = get_env(variable).text();
  if (!value) return std::nullopt;
  const std::string_view text = *value;
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) {
    panic(std::string("Duration variable ") + variable +
              " expected to have 2 numbers separated by comma, but got " + *value,
          std::source_location::current());
  }
  const auto parse_part = [&](std::string_view part) {
    const auto parsed = parse_u64(part);
    if (!parsed) {
      panic(std::string("Duration value in variable ") + variable +
                " is expected to be a number, but got " + std::string(part),
            std::source_location::current());
    }
    return *parsed;
  };
  const std::uint64_t warn = parse_part(text.substr(0, comma));
  const std::uint64_t critical = parse_part(text.substr(comma + 1));
  if (warn > critical) {
    panic("Test execution warn time should be less or equal to the critical time",
          std::source_location::current());
  }
  return TimeThreshold{milliseconds_saturated(warn), milliseconds_saturated(critical)};
}

// ---------------------------------------------------------------------------
// Judging

namespace {

std::string did_not_panic_message(const CaseDescriptor& descriptor) {
  std::string message = "test did not panic as expected";
  if (!descriptor.source_path.empty()) {
    message += " at " + descriptor.source_path + ":" + std::to_string(descriptor.start_line) + ":" +
               std::to_string(descriptor.start_col);
  }
  return message;
}

CaseOutcome failed_with(std::string message) {
  CaseOutcome outcome;
  outcome.kind = OutcomeKind::FailedWithMessage;
  outcome.message = std::move(message);
  return outcome;
}

struct ShouldPanicJudge {
  const CaseDescriptor& descriptor;
  const CaseEnding& ending;

  CaseOutcome operator()(const ShouldPanicNo&) const {
    return CaseOutcome{ending.failed ? OutcomeKind::Failed : OutcomeKind::Passed};
  }
  CaseOutcome operator()(const ShouldPanicYes&) const {
    if (!ending.failed) return failed_with(did_not_panic_message(descriptor));
    return CaseOutcome{OutcomeKind::Passed};
  }
  CaseOutcome operator()(const ShouldPanicWithText& expected) const {
    if (!ending.failed) return failed_with(did_not_panic_message(descriptor));
    if (ending.message) {
      if (ending.message->find(expected.expected) != std::string::npos) {
        return CaseOutcome{OutcomeKind::Passed};
      }
      return failed_with("panic did not contain expected string\n      panic message: " +
                         debug_text(*ending.message) +
                         "\n expected substring: " + debug_text(expected.expected));
    }
    // The type identity shows as its name, the way a record without fields shows.
    return failed_with("expected panic with string value,\n found non-string value: `" +
                       ending.payload_type + "`\n     expected substring: " +
                       debug_text(expected.expected));
  }
};

}  // namespace

CaseOutcome judge_outcome(const CaseDescriptor& descriptor, const CaseEnding& ending,
                          const std::optional<TimeOptions>& time_options,
                          const std::optional<std::chrono::nanoseconds>& exec_time) {
  CaseOutcome outcome = std::visit(ShouldPanicJudge{descriptor, ending}, descriptor.should_panic);
  if (outcome.kind == OutcomeKind::Passed && time_options && time_options->error_on_excess &&
      exec_time) {
    if (*exec_time >= thresholds_for(*time_options, descriptor.case_kind).critical) {
      outcome = CaseOutcome{OutcomeKind::TimeLimitExceeded};
    }
  }
  return outcome;
}

// ---------------------------------------------------------------------------
// Running one case

namespace {

struct CaseCall {
  const CaseDescriptor* descriptor;
  CaseEnding ending;
};

// The failure of a case shows where the case is declared when the exception itself
// carries no position.
Location case_location(const CaseDescriptor& descriptor) {
  return Location{descriptor.source_path, static_cast<std::uint32_t>(descriptor.start_line),
                  static_cast<std::uint32_t>(descriptor.start_col)};
}

void foreign_failure(CaseCall& call, std::string type_name, const std::string* what) {
  // A failed check has written its report already; any other exception has not, and
  // without one the user would see a failed case with no reason in its output.
  std::string message = "unhandled exception of type `" + type_name + "`";
  if (what) message += ": " + *what;
  write_failure_report(message, case_location(*call.descriptor));
  call.ending = CaseEnding{true, std::nullopt, std::move(type_name)};
}

// Runs between the backtrace markers; every failure stops here, on the case's own
// thread, while its capture is still in place.
void call_case_function(void* context) {
  auto& call = *static_cast<CaseCall*>(context);
  try {
    if (auto message = call.descriptor->run()) {
      call.ending = CaseEnding{true, std::move(*message), {}};
    }
  } catch (const Panic& failure) {
    call.ending = CaseEnding{true, failure.message, {}};
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must reach the thread's end
  } catch (const std::exception& error) {
    const std::string what = error.what();
    foreign_failure(call, demangle_type(typeid(error).name()), &what);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    foreign_failure(call, type ? demangle_type(type->name()) : std::string("<unknown>"), nullptr);
  }
}

struct WorkerJob {
  // Only what the worker reads of the options: a whole copy per case costs more
  // than the rest of starting it.
  bool no_capture = false;
  std::optional<TimeOptions> time_options;
  ResultChannelHandle channel;
  std::shared_ptr<CaseWorker::State> state;  // empty when run on the runner thread
  std::function<void()> after_record_sent;
  // The record travels in here; allocated before the case runs so that sending
  // cannot fail. Its descriptor is the worker's own copy until the record is sent.
  std::list<CompletionRecord> slot;
};

// Installs a case's capture on the calling thread for its lifetime. The thread may
// be the runner's own (a case run in place), whose output must never stay captured.
class CaptureScope {
 public:
  CaptureScope(bool capturing, const CaptureHandle& buffer) : capturing_(capturing) {
    if (capturing_) previous_ = set_current_capture(buffer);
  }
  ~CaptureScope() { end(); }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;
  void end() {
    if (capturing_) set_current_capture(std::move(previous_));
    capturing_ = false;
  }

 private:
  bool capturing_;
  CaptureHandle previous_;
};

// Steps of one case on its worker: capture, time, call, judge, send.
void execute_case(WorkerJob& job) {
  CompletionRecord& record = job.slot.front();
  auto buffer = std::make_shared<CaptureBuffer>();
  CaptureScope capture(!job.no_capture, buffer);

  std::optional<ResultChannel::Clock::time_point> started;
  if (job.time_options) started = ResultChannel::Clock::now();

  CaseCall call{&record.descriptor, {}};
  run_between_backtrace_markers(&call_case_function, &call);

  if (started) record.exec_time = ResultChannel::Clock::now() - *started;
  capture.end();

  record.outcome = judge_outcome(record.descriptor, call.ending, job.time_options, record.exec_time);
  record.output = buffer->snapshot();
}

void worker_main(const std::shared_ptr<WorkerJob>& job) {
  // Counted until the thread is done, so that a run that ends early knows that
  // this case may still create its home or start its tool.
  const CaseAtWork at_work;
  bool sent = false;
  try {
    if (job->state) {
      prepare_thread_for_stack_overflow();
      set_current_thread_name(job->slot.front().descriptor.name);
    }
    execute_case(*job);
    job->channel->send(job->slot);
    sent = true;
    if (job->after_record_sent) job->after_record_sent();
  } catch (abi::__forced_unwind&) {
    if (job->state) job->state->failed.store(true);
    throw;
  } catch (...) {
    if (job->state) job->state->failed.store(true);
    if (!sent) {
      // The runner waits for exactly one record from every case; a worker that broke
      // down before sending must still deliver one, or the run would never end.
      CompletionRecord& record = job->slot.front();
      record.outcome.kind = OutcomeKind::Failed;
      job->channel->send(job->slot);
    }
  }
}

}  // namespace

std::optional<CaseWorker> run_case(const RunOptions& options, bool force_ignore, std::size_t id,
                                   const CaseDescriptor& descriptor,
                                   const ResultChannelHandle& channel,
                                   const ExecutionSettings& settings) {
  std::list<CompletionRecord> slot(1);
  slot.front().id = id;
  slot.front().descriptor = descriptor;

  if (force_ignore || descriptor.ignore) {
    slot.front().outcome.kind = OutcomeKind::Ignored;
    channel->send(slot);
    return std::nullopt;
  }

  auto job = std::make_shared<WorkerJob>();
  job->no_capture = options.no_capture;
  job->time_options = options.time_options;
  job->channel = channel;
  job->state = std::make_shared<CaseWorker::State>();
  job->after_record_sent = settings.after_record_sent;
  job->slot = std::move(slot);

  std::function<void()> body = [job] { worker_main(job); };
  auto thread = settings.spawn_thread
                    ? settings.spawn_thread(descriptor.name, worker_stack_bytes(), std::move(body))
                    : spawn_native_thread(descriptor.name, worker_stack_bytes(), std::move(body));
  if (thread) return CaseWorker(std::move(*thread), job->state);

  if (thread.error().kind() == ErrorKind::WouldBlock) {
    // No thread to be had right now: the case still runs, here and in turn.
    job->state.reset();
    worker_main(job);
    return std::nullopt;
  }
  panic("failed to spawn thread to run test: " + thread.error().display(),
        std::source_location::current());
}

// ---------------------------------------------------------------------------
// The run

namespace {

using Clock = ResultChannel::Clock;

struct RunningCase {
  const CaseDescriptor* descriptor;
  std::optional<CaseWorker> worker;
};

void settle_join(std::optional<CaseWorker>& worker, CompletionRecord& record) {
  if (!worker) return;
  const bool worker_failed = worker->join();
  if (worker_failed && record.outcome.kind == OutcomeKind::Passed) {
    record.outcome = failed_with("panicked after reporting success");
  }
}

class Run {
 public:
  Run(const RunOptions& options, const EventSink& sink, const ExecutionSettings& settings)
      : options_(options), sink_(sink), settings_(settings),
        channel_(std::make_shared<ResultChannel>()),
        force_ignore_(!options.run_plain_cases) {}

  IoResult<void> execute(const std::vector<CaseDescriptor>& cases) {
    // An invalid worker-count variable stops the run before anything is reported.
    const std::size_t workers = worker_count(options_);

    const OrderedCases ordered = order_cases(cases, options_);
    if (auto sent = emit(FilteredOut{ordered.filtered_out}); !sent) return sent;
    if (auto sent = emit(Planned{ordered.selected, ordered.seed}); !sent) return sent;
    if (workers <= 1) return run_one_at_a_time(ordered.plain);
    return run_concurrently(ordered.plain, workers);
  }

 private:
  IoResult<void> emit(RunEvent event) {
    // An interrupted run adds nothing to its report while it ends.
    stop_here_when_interrupted();
    return sink_(event);
  }

  IoResult<void> run_one_at_a_time(const std::vector<OrderedCase>& plain) {
    for (const OrderedCase& next : plain) {
      if (auto sent = emit(Started{next.descriptor}); !sent) return sent;
      auto worker = start(next);
      std::optional<CompletionRecord> record = channel_->receive(std::nullopt);
      settle_join(worker, *record);
      const bool failed = record->outcome.is_failure();
      if (auto sent = emit(Finished{std::move(*record)}); !sent) return sent;
      if (failed && options_.fail_fast) return {};
    }
    return {};
  }

  IoResult<void> run_concurrently(const std::vector<OrderedCase>& plain, std::size_t workers) {
    std::map<std::size_t, RunningCase> running;
    // Start order is deadline order, so the earliest deadline is always in front.
    std::deque<std::pair<Clock::time_point, std::size_t>> deadlines;
    std::size_t next = 0;

    while (next < plain.size() || !running.empty()) {
      while (running.size() < workers && next < plain.size()) {
        const OrderedCase& starting = plain[next++];
        const auto deadline = Clock::now() + settings_.long_running_period;
        if (auto sent = emit(Started{starting.descriptor}); !sent) return sent;
        auto worker = start(starting);
        running.emplace(starting.id, RunningCase{&starting.descriptor, std::move(worker)});
        deadlines.emplace_back(deadline, starting.id);
      }

      std::optional<CompletionRecord> record;
      while (!record) {
        std::optional<Clock::time_point> until;
        if (!deadlines.empty()) until = deadlines.front().first;
        record = channel_->receive(until);
        const auto now = Clock::now();
        while (!deadlines.empty() && deadlines.front().first <= now) {
          const std::size_t id = deadlines.front().second;
          deadlines.pop_front();
          if (const auto found = running.find(id); found != running.end()) {
            if (auto sent = emit(LongRunning{*found->second.descriptor}); !sent) return sent;
          }
        }
      }

      auto node = running.extract(record->id);
      if (!node.empty()) settle_join(node.mapped().worker, *record);
      const bool failed = record->outcome.is_failure();
      if (auto sent = emit(Finished{std::move(*record)}); !sent) return sent;
      if (failed && options_.fail_fast) return {};
    }
    return {};
  }

  std::optional<CaseWorker> start(const OrderedCase& next) {
    return run_case(options_, force_ignore_, next.id, next.descriptor, channel_, settings_);
  }

  const RunOptions& options_;
  const EventSink& sink_;
  const ExecutionSettings& settings_;
  ResultChannelHandle channel_;
  bool force_ignore_;
};

}  // namespace

IoResult<void> run_cases(const RunOptions& options, const std::vector<CaseDescriptor>& cases,
                         const EventSink& sink, const ExecutionSettings& settings) {
  Run run(options, sink, settings);
  return run.execute(cases);
}

}  // namespace golden
