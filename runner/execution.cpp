/*
 * Runs the selected cases and reports them as events: the filtered-out count, the plan, then a
 * start and a finish per case. Completion records arrive through a shared channel, and one loop on
 * the calling thread turns them into events. With at most one worker the cases run strictly in
 * turn; otherwise a map of running cases bounds how many are active, and slow ones are announced.
 * A failed emit, or a failed case under fail_fast, ends the loop at once, possibly with cases
 * still running.
 */
#include "runner/execution.h"

#include <deque>
#include <map>
#include <utility>

#include "platform/interrupt.h"
#include "runner/judge.h"
#include "runner/selection.h"
#include "runner/run.h"
#include "runner/worker.h"

namespace golden {

namespace {

using Clock = ResultChannel::Clock;

struct RunningCase {
  const CaseDescriptor* descriptor;
  std::optional<CaseWorker> worker;
};

// A case can report success and its thread still fail while winding down, so the join may overturn
// a pass. Other outcomes are kept, as they already say more. An empty worker has nothing to join.
void settle_join(std::optional<CaseWorker>& worker, CompletionRecord& record) {
  if (!worker) return;
  if (worker->join() == ThreadEnding::Failed && record.outcome.kind == OutcomeKind::Passed) {
    record.outcome = failed_with_message("panicked after reporting success");
  }
}

class Execution {
 public:
  Execution(Run& run, const EventHandler& handler, const ExecutionSeams& seams)
      : run_(run),
        options_(run.options()),
        handler_(handler),
        seams_(seams),
        channel_(std::make_shared<ResultChannel>()),
        force_ignore_(!options_.run_plain_cases) {}

  IoResult<void> execute(const std::vector<CaseDescriptor>& cases) {
    const std::size_t workers = run_.worker_count();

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
    return handler_(event);
  }

  IoResult<void> run_one_at_a_time(const std::vector<OrderedCase>& plain) {
    for (const OrderedCase& next : plain) {
      if (auto sent = emit(Started{next.descriptor}); !sent) return sent;
      auto worker = start(next);
      // Without a deadline this waits for the record of the case just started, so slow cases are
      // not announced in this mode.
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
        const auto deadline = Clock::now() + seams_.long_running_period;
        if (auto sent = emit(Started{starting.descriptor}); !sent) return sent;
        auto worker = start(starting);
        running.emplace(starting.id, RunningCase{&starting.descriptor, std::move(worker)});
        deadlines.emplace_back(deadline, starting.id);
      }

      std::optional<CompletionRecord> record;
      while (!record) {
        std::optional<Clock::time_point> until;
        if (!deadlines.empty()) until = deadlines.front().first;
        // Comes back with a record, or empty once the earliest deadline passes; the loop then
        // announces slow cases and waits again.
        record = channel_->receive(until);
        const auto now = Clock::now();
        // Entries of finished cases are left in the queue and dropped here, as their id is no
        // longer in the map. Popping each entry means a case is announced at most once.
        while (!deadlines.empty() && deadlines.front().first <= now) {
          const std::size_t id = deadlines.front().second;
          deadlines.pop_front();
          if (const auto found = running.find(id); found != running.end()) {
            if (auto sent = emit(LongRunning{*found->second.descriptor}); !sent) return sent;
          }
        }
      }

      // Taking the entry out frees a slot for the next case, while the node keeps the worker alive
      // until it is joined.
      auto node = running.extract(record->id);
      if (!node.empty()) settle_join(node.mapped().worker, *record);
      const bool failed = record->outcome.is_failure();
      if (auto sent = emit(Finished{std::move(*record)}); !sent) return sent;
      if (failed && options_.fail_fast) return {};
    }
    return {};
  }

  std::optional<CaseWorker> start(const OrderedCase& next) {
    return start_case(run_, force_ignore_, next.id, next.descriptor, channel_, seams_);
  }

  Run& run_;
  const RunOptions& options_;
  const EventHandler& handler_;
  const ExecutionSeams& seams_;
  ResultChannelHandle channel_;
  // Set when plain cases are not to run, as with --bench alone. They still go through start_case,
  // which is handed this flag.
  bool force_ignore_;
};

}  // namespace

IoResult<void> run_cases(Run& run, const std::vector<CaseDescriptor>& cases, const EventHandler& handler,
                         const ExecutionSeams& seams) {
  Execution execution(run, handler, seams);
  return execution.execute(cases);
}

}  // namespace golden
