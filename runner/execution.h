// Running the ordered cases on worker threads, at most the worker count at once,
// and turning what they send back into the run's events.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "platform/thread.h"
#include "runner/descriptor.h"
#include "runner/options.h"
#include "runner/outcome.h"

namespace golden {

// What a run does that a system does only rarely, made to happen on purpose:
// programs that stage it (the self-tests, the probes) replace these.
struct ExecutionSeams {
  // How long a case runs before its one LongRunning notice.
  std::chrono::nanoseconds long_running_period = std::chrono::seconds(60);
  // Runs on a worker right after it has sent its record; a failure that escapes it
  // is a failure of the worker thread itself, which the join reports. Lets the
  // self-tests reach the otherwise very rare late failure of a worker.
  std::function<void()> after_record_sent;
  // Makes the worker threads; empty for spawn_native_thread. Lets a program see
  // how the runner copes with a refused thread.
  std::function<IoResult<NativeThread>(const std::string&, std::size_t, std::function<void()>)> spawn_thread;
};

class Run;

// The cases of `run`, as its options select and order them, each started in a
// context of its own, at most the run's worker count at once.
IoResult<void> run_cases(Run& run, const std::vector<CaseDescriptor>& cases, const EventHandler& handler,
                         const ExecutionSeams& seams = {});

}  // namespace golden
