#include "runner/worker.h"

#include <chrono>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <typeinfo>
#include <utility>

#include "platform/case_tools.h"
#include "platform/fatal.h"
#include "platform/leftovers.h"
#include "platform/toolchain.h"
#include "runner/capture.h"
#include "runner/case_context.h"
#include "runner/failure.h"
#include "runner/judge.h"
#include "text/demangle.h"

namespace golden {

void ResultChannel::send(std::list<CompletionRecord>& slot) noexcept {
  {
    std::lock_guard lock(mutex_);
    records_.splice(records_.end(), slot);
  }
  arrived_.notify_one();
}

std::optional<CompletionRecord> ResultChannel::receive(const std::optional<Clock::time_point>& deadline) {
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

ThreadEnding CaseWorker::join() {
  thread_.join();
  return state_->failed.load() ? ThreadEnding::Failed : ThreadEnding::Returned;
}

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
  } catch (ThreadCancellation&) {
    throw;  // thread cancellation must reach the thread's end
  } catch (const std::exception& error) {
    const std::string what = error.what();
    foreign_failure(call, demangle_type(typeid(error).name()), &what);
  } catch (...) {
    const std::type_info* type = current_exception_type();
    foreign_failure(call, type ? demangle_type(type->name()) : std::string("<unknown>"), nullptr);
  }
}

// Ends what the case's tools left running once the case is over, however it
// ends; a thread of the case that lives on reaps its later tools itself.
class CaseToolsEnd {
 public:
  explicit CaseToolsEnd(CaseTools& tools) : tools_(tools) {}
  ~CaseToolsEnd() { tools_.end(true); }
  CaseToolsEnd(const CaseToolsEnd&) = delete;
  CaseToolsEnd& operator=(const CaseToolsEnd&) = delete;

 private:
  CaseTools& tools_;
};

struct WorkerJob {
  // Only what the worker reads of the options: a whole copy per case costs more
  // than the rest of starting it.
  bool no_capture = false;
  bool fail_fast = false;
  std::optional<TimeOptions> time_options;
  CaseHandle context;
  ResultChannelHandle channel;
  std::shared_ptr<CaseWorker::State> state;  // empty when run on the runner thread
  std::function<void()> after_record_sent;
  // The record travels in here; allocated before the case runs so that sending
  // cannot fail. Its descriptor is the worker's own copy until the record is sent.
  std::list<CompletionRecord> slot;
};

struct Attempt {
  CaseOutcome outcome;
  std::optional<std::chrono::nanoseconds> exec_time;
  std::string output;
};

// One run of the case function: capture, time, call, judge.
Attempt run_once(const WorkerJob& job, const CaseDescriptor& descriptor) {
  auto buffer = std::make_shared<CaptureBuffer>();
  // The thread may be the runner's own (a case run in place), whose output must
  // never stay captured.
  CaptureScope capture(job.no_capture ? nullptr : buffer);

  std::optional<ResultChannel::Clock::time_point> started;
  if (job.time_options) started = ResultChannel::Clock::now();

  CaseCall call{&descriptor, {}};
  run_between_backtrace_markers(&call_case_function, &call);

  Attempt attempt;
  if (started) attempt.exec_time = ResultChannel::Clock::now() - *started;
  capture.end();

  attempt.outcome = judge_outcome(descriptor, call.ending, job.time_options, attempt.exec_time);
  attempt.output = buffer->snapshot();
  return attempt;
}

// The captured output as attempts compare it: the note that only the first
// failure report of the process carries is not the attempt's own.
std::string without_backtrace_note(std::string output) {
  const std::string note = backtrace_note();
  for (std::size_t at = output.find(note); at != std::string::npos; at = output.find(note, at)) {
    output.erase(at, note.size());
  }
  return output;
}

// A repeated case (GOLDEN_REPEAT): its attempts one after the other, each
// recorded in its context. The record is the first failing attempt's, or, when
// every attempt passed, the first attempt's with the time of the slowest.
// Fail-fast ends the attempts at the first that fails.
void run_attempts(WorkerJob& job, CompletionRecord& record) {
  CaseContext& context = *job.context;
  bool failed = false;
  for (std::size_t number = 1; number <= context.run().attempts(); ++number) {
    context.begin_attempt();
    Attempt attempt = run_once(job, record.descriptor);
    context.end_attempt(attempt.outcome.kind, without_backtrace_note(attempt.output));
    const bool this_failed = attempt.outcome.is_failure();
    if (number == 1 || (this_failed && !failed)) {
      record.outcome = std::move(attempt.outcome);
      record.exec_time = attempt.exec_time;
      record.output = std::move(attempt.output);
    } else if (!failed && attempt.exec_time && record.exec_time && *attempt.exec_time > *record.exec_time) {
      record.exec_time = attempt.exec_time;
    }
    failed = failed || this_failed;
    if (this_failed && job.fail_fast) return;
  }
}

// Steps of one case on its worker: its context, its run (or its attempts), send.
void execute_case(WorkerJob& job) {
  CompletionRecord& record = job.slot.front();
  // The runner's own thread (a case run in place) must be no case once this
  // one is done.
  const CaseScope context(job.context);
  const CaseToolsEnd tools_end(job.context->tools());
  if (job.context->repeated()) {
    run_attempts(job, record);
    return;
  }
  Attempt only = run_once(job, record.descriptor);
  record.outcome = std::move(only.outcome);
  record.exec_time = only.exec_time;
  record.output = std::move(only.output);
}

void worker_main(const std::shared_ptr<WorkerJob>& job) {
  // Counted until the thread is done, so that a run that ends early knows that
  // this case may still create its home or start its tool.
  const LeftoverMaker at_work;
  bool sent = false;
  // A case worker is named after its case for as long as it runs, down to the
  // end of its frame (the runner's own thread, running a case in place, keeps
  // its name).
  std::optional<ThreadNameScope> name;
  try {
    if (job->state) {
      prepare_thread_for_stack_overflow();
      name.emplace(job->slot.front().descriptor.name);
    }
    execute_case(*job);
    job->channel->send(job->slot);
    sent = true;
    if (job->after_record_sent) job->after_record_sent();
  } catch (ThreadCancellation&) {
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

std::optional<CaseWorker> start_case(Run& run, bool force_ignore, std::size_t id, const CaseDescriptor& descriptor,
                                     const ResultChannelHandle& channel, const ExecutionSeams& seams) {
  std::list<CompletionRecord> slot(1);
  slot.front().id = id;
  slot.front().descriptor = descriptor;

  if (force_ignore || descriptor.ignore) {
    slot.front().outcome.kind = OutcomeKind::Ignored;
    channel->send(slot);
    return std::nullopt;
  }

  auto job = std::make_shared<WorkerJob>();
  job->no_capture = run.options().no_capture;
  job->fail_fast = run.options().fail_fast;
  job->time_options = run.options().time_options;
  job->context = run.open_case(id, descriptor.name);
  job->channel = channel;
  job->state = std::make_shared<CaseWorker::State>();
  job->after_record_sent = seams.after_record_sent;
  job->slot = std::move(slot);

  std::function<void()> body = [job] { worker_main(job); };
  auto thread = seams.spawn_thread ? seams.spawn_thread(descriptor.name, run.stack_bytes(), std::move(body))
                                   : spawn_native_thread(descriptor.name, run.stack_bytes(), std::move(body));
  if (thread) return CaseWorker(std::move(*thread), job->state);

  if (thread.error().kind() == ErrorKind::WouldBlock) {
    // No thread to be had right now: the case still runs, here and in turn.
    job->state.reset();
    worker_main(job);
    return std::nullopt;
  }
  panic("failed to spawn thread to run test: " + thread.error().display(), std::source_location::current());
}

}  // namespace golden
