// Running the ordered cases on worker threads and judging their outcomes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "platform/thread.h"
#include "runner/descriptor.h"
#include "runner/options.h"
#include "runner/outcome.h"

namespace golden {

struct ExecutionSettings {
  // How long a case runs before its one LongRunning notice.
  std::chrono::nanoseconds long_running_period = std::chrono::seconds(60);
  // Runs on a worker right after it has sent its record; a failure that escapes it
  // is a failure of the worker thread itself, which the join reports. Lets the
  // self-tests reach the otherwise very rare late failure of a worker.
  std::function<void()> after_record_sent;
  // Makes the worker threads; empty for spawn_native_thread. Lets the self-tests
  // see how the runner copes with a refused thread.
  std::function<IoResult<NativeThread>(const std::string&, std::size_t, std::function<void()>)>
      spawn_thread;
};

IoResult<void> run_cases(const RunOptions& options, const std::vector<CaseDescriptor>& cases,
                         const EventSink& sink, const ExecutionSettings& settings = {});

// The one channel on which every worker sends its completion record to the runner
// thread: many senders, one receiver, unbounded. Held in a shared_ptr by the runner
// and by every worker, so that workers abandoned by fail-fast can still send.
class ResultChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // `slot` holds exactly one record; it is moved into the channel without
  // allocating, so a worker's last step cannot fail for lack of memory.
  void send(std::list<CompletionRecord>& slot) noexcept;
  // Blocks until a record arrives; with a deadline, gives nothing once it has passed
  // (at once when it already has and no record is waiting).
  std::optional<CompletionRecord> receive(const std::optional<Clock::time_point>& deadline);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::list<CompletionRecord> records_;
};
using ResultChannelHandle = std::shared_ptr<ResultChannel>;

// The thread of one running case.
class CaseWorker {
 public:
  struct State {
    std::atomic<bool> failed{false};  // the thread itself ended with a failure
  };
  CaseWorker(NativeThread thread, std::shared_ptr<State> state)
      : thread_(std::move(thread)), state_(std::move(state)) {}
  // Waits for the thread to end; true when it ended with a failure.
  bool join();

 private:
  NativeThread thread_;
  std::shared_ptr<State> state_;
};

// Starts one case. An ignored case (force_ignore, or the descriptor says so) gets its
// Ignored record at once and no thread; a case that could not get a thread because
// the system would block runs here on the calling thread. Both give nothing.
std::optional<CaseWorker> run_case(const RunOptions& options, bool force_ignore, std::size_t id,
                                   const CaseDescriptor& descriptor,
                                   const ResultChannelHandle& channel,
                                   const ExecutionSettings& settings = {});

// Stack reservation of a worker: GOLDEN_MIN_STACK in bytes, else 2 MiB; read once per
// process.
std::size_t worker_stack_bytes();

// GOLDEN_TEST_THREADS, else the processor count (1 when 0). An invalid variable
// fails the calling thread with "<variable> is `<value>`, should be a positive integer.".
std::size_t worker_count();
// The run's worker count: --test-threads, else worker_count(). The variable is
// read only when the command line left the count open, so an invalid value does
// not stop a run that does not need it.
std::size_t worker_count(const RunOptions& options);

// A threshold variable: nothing when unset or not text; an invalid value fails the
// calling thread with its message.
std::optional<TimeThreshold> thresholds_from_env(const char* variable);

// How a case function ended.
struct CaseEnding {
  bool failed = false;
  // The failure's text payload; nothing when the payload is not text.
  std::optional<std::string> message;
  std::string payload_type;  // type identity of a non-text payload
};

CaseOutcome judge_outcome(const CaseDescriptor& descriptor, const CaseEnding& ending,
                          const std::optional<TimeOptions>& time_options,
                          const std::optional<std::chrono::nanoseconds>& exec_time);

// The crash hook around failures that cannot be contained: it flushes the
// failing thread's captured bytes to standard output first.
void install_crash_hook();
void remove_crash_hook();

}  // namespace golden
