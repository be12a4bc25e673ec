// Runner overhead per case: registries of trivial cases run through the runner's
// entry with one worker and with two, against the same number of bare thread
// create/join cycles (2 MiB stack, a 100-byte record sent to the main thread).
// Also the peak resident memory of a run against that of the bare cycles keeping
// what the runner keeps, and how a run's memory grows per finished case.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "runner/descriptor.h"
#include "program/entry.h"

namespace {

using namespace golden::bench;

constexpr std::size_t kCases = 10'000;
constexpr std::size_t kStackBytes = 2 * 1024 * 1024;
constexpr std::size_t kRecordBytes = 100;

// Resident memory as a case sees it while the run goes on.
std::atomic<std::uint64_t> resident_at_samples[2];

// Names "case_00000".. in ascending byte order, as a real registry is. The cases
// at `samples` note the resident memory when they run.
std::vector<golden::CaseDescriptor> trivial_registry(std::size_t count, std::pair<std::size_t, std::size_t> samples = {
                                                                            SIZE_MAX, SIZE_MAX}) {
  std::vector<golden::CaseDescriptor> cases;
  cases.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "case_%05zu", i);
    golden::CaseDescriptor descriptor;
    descriptor.name = name;
    descriptor.source_path = "bench\\runner_overhead.cpp";
    descriptor.start_line = 1;
    descriptor.start_col = 1;
    descriptor.end_line = 1;
    descriptor.end_col = 1 + descriptor.name.size();
    descriptor.case_kind = golden::CaseKind::Integration;
    descriptor.function_kind = golden::FunctionKind::StaticCase;
    if (i == samples.first || i == samples.second) {
      const int slot = i == samples.first ? 0 : 1;
      descriptor.run = [slot] {
        resident_at_samples[slot] = resident_bytes();
        return std::optional<std::string>();
      };
    } else {
      descriptor.run = [] { return std::optional<std::string>(); };
    }
    cases.push_back(std::move(descriptor));
  }
  return cases;
}

int run_entry_quietly(const std::vector<golden::CaseDescriptor>& registry, std::size_t workers,
                      const std::vector<std::string>& extra = {}) {
  std::vector<std::string> arguments = {"runner_overhead", "--test-threads", std::to_string(workers)};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  QuietStdout quiet;
  return golden::run_entry(arguments, registry);
}

double run_registry(const std::vector<golden::CaseDescriptor>& registry, std::size_t workers) {
  int status = 0;
  const double seconds = time_seconds([&] { status = run_entry_quietly(registry, workers); });
  if (status != 0) {
    std::fprintf(stderr, "bench: the runner failed a trivial registry (status %d)\n", status);
    std::exit(1);
  }
  return seconds;
}

// ---- the reference: bare threads and a record queue

struct Record {
  std::size_t id;
  char bytes[kRecordBytes];
};

struct RecordQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Record> records;
};

struct BareJob {
  std::size_t id;
  RecordQueue* queue;
};

void* bare_thread(void* argument) {
  const auto* job = static_cast<const BareJob*>(argument);
  Record record;
  record.id = job->id;
  std::memset(record.bytes, static_cast<int>(job->id & 0x7F), sizeof record.bytes);
  {
    std::lock_guard lock(job->queue->mutex);
    job->queue->records.push_back(record);
  }
  job->queue->arrived.notify_one();
  return nullptr;
}

// `in_flight` threads at a time, each joined once its record has arrived, the way
// the runner keeps its workers.
double bare_cycles(std::size_t count, std::size_t in_flight,
                   const std::function<void(std::size_t)>& finished_case = nullptr) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackBytes);
  RecordQueue queue;
  std::vector<BareJob> jobs(count);
  std::vector<pthread_t> handles(count);
  std::size_t checksum = 0;
  const double seconds = time_seconds([&] {
    std::size_t started = 0;
    std::size_t finished = 0;
    while (finished < count) {
      while (started < count && started - finished < in_flight) {
        jobs[started] = BareJob{started, &queue};
        if (pthread_create(&handles[started], &attributes, bare_thread, &jobs[started]) != 0) {
          std::perror("pthread_create");
          std::exit(1);
        }
        ++started;
      }
      Record record;
      {
        std::unique_lock lock(queue.mutex);
        queue.arrived.wait(lock, [&] { return !queue.records.empty(); });
        record = queue.records.front();
        queue.records.pop_front();
      }
      pthread_join(handles[record.id], nullptr);
      checksum += static_cast<unsigned char>(record.bytes[kRecordBytes - 1]);
      if (finished_case) finished_case(record.id);
      ++finished;
    }
  });
  pthread_attr_destroy(&attributes);
  if (checksum == static_cast<std::size_t>(-1)) std::puts("");  // keeps the record alive
  return seconds;
}

// ---- memory, each figure in a fresh process of its own

// Child modes. "peak N W": the peak resident bytes of a run of N cases with W
// workers. "growth N": N cases with one worker; the resident bytes that the
// cases at N/2 and at N see, one apart from the other.
//   "bare-peak N W": the same for the reference, the same registry with N bare
// thread cycles, W in flight, that keep a copy of each finished case's
// descriptor and an empty output, as the runner's tally does.
int memory_child(const char* mode, std::size_t count, std::size_t workers) {
  const bool growth = std::strcmp(mode, "growth") == 0;
  const auto registry = growth ? trivial_registry(count, {count / 2 - 1, count - 1}) : trivial_registry(count);
  reset_peak_resident();
  if (std::strcmp(mode, "bare-peak") == 0) {
    std::vector<std::pair<golden::CaseDescriptor, std::string>> kept;
    kept.reserve(count);
    bare_cycles(count, workers, [&](std::size_t id) { kept.emplace_back(registry[id], std::string()); });
    std::printf("%llu\n", static_cast<unsigned long long>(peak_resident_bytes()));
    return kept.size() == count ? 0 : 1;
  }
  if (run_entry_quietly(registry, growth ? 1 : workers) != 0) return 1;
  if (growth) {
    std::printf("%lld\n", static_cast<long long>(resident_at_samples[1].load()) -
                              static_cast<long long>(resident_at_samples[0].load()));
  } else {
    std::printf("%llu\n", static_cast<unsigned long long>(peak_resident_bytes()));
  }
  return 0;
}

double memory_figure(const char* mode, std::size_t count, std::size_t workers) {
  std::string captured;
  run_program({own_directory() + "/bench_runner_overhead", mode, std::to_string(count), std::to_string(workers)},
              &captured);
  return std::strtod(captured.c_str(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // For profiling one side alone: "bare COUNT IN_FLIGHT" or "runner COUNT WORKERS".
  if (argc >= 4 && std::strcmp(argv[1], "bare") == 0) {
    bare_cycles(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10));
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "runner") == 0) {
    run_registry(trivial_registry(std::strtoul(argv[2], nullptr, 10)), std::strtoul(argv[3], nullptr, 10));
    return 0;
  }
  if (argc >= 4 && (std::strcmp(argv[1], "peak") == 0 || std::strcmp(argv[1], "bare-peak") == 0 ||
                    std::strcmp(argv[1], "growth") == 0)) {
    return memory_child(argv[1], std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10));
  }

  const auto registry = trivial_registry(kCases);
  const std::size_t round_count = rounds(7);
  // Warm-up: thread stacks cached by the C library, pages of the heap touched.
  bare_cycles(kCases / 10, 1);
  run_registry(registry, 1);

  const auto seconds = interleaved(round_count,
                                   {
                                       [&] { return bare_cycles(kCases, 1); },
                                       [&] { return run_registry(registry, 1); },
                                       [&] { return bare_cycles(kCases, 2); },
                                       [&] { return run_registry(registry, 2); },
                                   },
                                   "runner overhead");
  for (const std::size_t workers : {std::size_t{1}, std::size_t{2}}) {
    const auto& bare = seconds[workers == 1 ? 0 : 2];
    const auto& runner = seconds[workers == 1 ? 1 : 3];
    const double ratio = median_ratio(runner, bare);
    print_row(Row{"1. runner, 10,000 trivial cases, " + std::to_string(workers) + " worker" +
                      (workers == 1 ? "" : "s") + ", per case",
                  duration_text(median(runner) / kCases),
                  duration_text(median(bare) / kCases) + " bare thread create/join + record" +
                      (workers == 1 ? "" : ", 2 in flight"),
                  ratio_text(ratio), "<= 1.30x", ratio <= 1.3});
  }

  progress("runner overhead: memory");
  std::vector<double> peaks;
  std::vector<double> bare_peaks;
  std::vector<double> growths;
  for (std::size_t round = 0; round < 3; ++round) {
    peaks.push_back(memory_figure("peak", kCases, 2));
    bare_peaks.push_back(memory_figure("bare-peak", kCases, 2));
    growths.push_back(memory_figure("growth", 2 * kCases, 1));
  }
  // The bound is the fixed 20 MiB this row once had, over the 10.1 MiB the
  // reference measured when the bound became a ratio.
  const double peak_ratio = median_ratio(peaks, bare_peaks);
  print_row(Row{"1. runner, 10,000 trivial cases, 2 workers, peak resident memory (whole process)",
                bytes_text(median(peaks)),
                bytes_text(median(bare_peaks)) + " the same registry, bare threads, 2 in flight, records kept",
                ratio_text(peak_ratio), "<= 2.00x", peak_ratio <= 2.0});
  // Resident memory seen by case 10,000 and by case 20,000 of one run: what
  // 10,000 more finished cases cost. The tally keeps one descriptor (with its
  // source path text) and one output per finished case: that is the record.
  const double per_case = median(growths) / static_cast<double>(kCases);
  const double record = static_cast<double>(sizeof(std::pair<golden::CaseDescriptor, std::string>) +
                                            registry.front().source_path.size() + 1);
  print_row(Row{"1. memory growth per finished case (one run of 20,000: case 10,000 vs case 20,000)",
                bytes_text(per_case), bytes_text(record) + " record kept per case in the tally",
                ratio_text(per_case / record), "<= 1.25x", per_case <= 1.25 * record});
  return 0;
}
