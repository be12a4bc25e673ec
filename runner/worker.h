// One case on a thread of its own: what it runs, and the channel its record
// travels back on. Used by the run (runner/execution.cpp) and its tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/thread.h"
#include "runner/capture.h"
#include "runner/descriptor.h"
#include "runner/execution.h"
#include "runner/outcome.h"
#include "runner/run.h"

namespace golden {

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
  // Waits for the thread to end.
  ThreadEnding join();

 private:
  NativeThread thread_;
  std::shared_ptr<State> state_;
};

// Starts one case of `run`, in a context the run opens for it. An ignored case
// (force_ignore, or the descriptor says so) gets its Ignored record at once and no
// thread; a case that could not get a thread because the system would block runs
// here on the calling thread. Both give nothing.
std::optional<CaseWorker> start_case(Run& run, bool force_ignore, std::size_t id, const CaseDescriptor& descriptor,
                                     const ResultChannelHandle& channel, const ExecutionSeams& seams = {});

}  // namespace golden
