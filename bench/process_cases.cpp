// Cases that start processes: 1,000 cases that each run /bin/true through the
// process command, two workers, against the same 1,000 as GoogleTest tests
// (serial) and as CTest tests with -j2, and against the bare spawn cost in this
// same program.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness.h"
#include "bench/true_cases.h"
#include "program/entry.h"

namespace {

using namespace golden::bench;

// A throwaway CTest project of 1,000 add_test(... /bin/true), configured once.
std::string ctest_project() {
  // The project sits in this benchmark's own directory, and a later run reuses the same tree. The
  // returned path is the build directory, which is what ctest needs for --test-dir.
  const std::filesystem::path root = std::filesystem::path(own_directory()) / "ctest_true_cases";
  std::filesystem::create_directories(root / "src");
  {
    // The inner braces matter: the stream is flushed and closed at their end, so cmake below reads
    // a complete file.
    std::ofstream lists(root / "src" / "CMakeLists.txt");
    // NONE enables no language, so configuring needs no compiler. Without enable_testing() the
    // add_test lines would give ctest nothing to run.
    lists << "cmake_minimum_required(VERSION 3.25)\nproject(true_cases NONE)\nenable_testing()\n";
    for (std::size_t i = 0; i < kTrueCases; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "true_%04zu", i);
      lists << "add_test(NAME " << name << " COMMAND /bin/true)\n";
    }
  }
  // Configuring is enough, with no build step, because each test's command is /bin/true itself.
  run_program({"cmake", "-S", (root / "src").string(), "-B", (root / "build").string(), "-G", "Ninja"});
  return (root / "build").string();
}

// A failed spawn ends the whole program, so a time that covers failed spawns is never reported.
void bare_spawns(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (auto failure = run_true_once()) {
      std::fprintf(stderr, "bench: %s\n", failure->c_str());
      std::exit(1);
    }
  }
}

// Two plain threads sharing the spawns, the concurrency of two workers.
double bare_spawns_two_threads() {
  // With 1,000 cases each thread does 500; the subtraction gives this thread the remainder if the
  // count were odd. The join is inside the timed part, so the slower thread decides the result.
  return time_seconds([] {
    std::thread other([] { bare_spawns(kTrueCases / 2); });
    bare_spawns(kTrueCases - kTrueCases / 2);
    other.join();
  });
}

// Runs the registry through the runner's entry inside this process, so the time holds no program
// start. The status is carried out of the lambda and checked after the clock has stopped.
double runner_in_process(const std::vector<golden::CaseDescriptor>& registry) {
  int status = 0;
  const double seconds = time_seconds([&] {
    QuietStdout quiet;
    status = golden::run_entry(std::vector<std::string>{"process_cases", "--test-threads", "2"}, registry);
  });
  if (status != 0) {
    std::fprintf(stderr, "bench: the /bin/true cases failed in process\n");
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main() {
  const std::string directory = own_directory();
  const std::string ctest_dir = ctest_project();
  const auto registry = true_registry(kTrueCases);

  const std::vector<std::string> runner_program = {directory + "/bench_true_cases", "--test-threads", "2"};
  const std::vector<std::string> gtest_program = {directory + "/bench_true_cases_gtest"};
  const std::vector<std::string> ctest_program = {"ctest", "--test-dir", ctest_dir, "-j2", "-Q"};

  // Warm-up: page cache, the C library's thread stacks.
  run_program(runner_program);
  run_program(ctest_program);

  // The order of these lambdas fixes the indexes read below: seconds[0] is the first, seconds[4]
  // the last. Adding or moving one means changing those too.
  const auto seconds = interleaved(rounds(3),
                                   {
                                       [&] { return runner_in_process(registry); },
                                       [&] { return bare_spawns_two_threads(); },
                                       [&] { return run_program(runner_program); },
                                       [&] { return run_program(gtest_program); },
                                       [&] { return run_program(ctest_program); },
                                   },
                                   "process cases");
  const auto& in_process = seconds[0];
  const auto& bare = seconds[1];
  const auto& runner = seconds[2];
  const auto& gtest = seconds[3];
  const auto& ctest = seconds[4];

  // The runner's time is the numerator, so smaller is better: 1 s against ctest's 2 s gives 0.50
  // and just meets the target.
  const double vs_ctest = median_ratio(runner, ctest);
  print_row(Row{"2. 1,000 /bin/true cases, 2 workers, whole program vs CTest -j2", duration_text(median(runner)),
                duration_text(median(ctest)) + " ctest -j2", ratio_text(vs_ctest), "<= 0.50x (2 times faster)",
                vs_ctest <= 0.5});
  // The comparison is strict, so equal times, a ratio of 1.00, miss this target.
  const double vs_gtest = median_ratio(runner, gtest);
  print_row(Row{"2. 1,000 /bin/true cases, 2 workers, whole program vs GoogleTest (serial)",
                duration_text(median(runner)), duration_text(median(gtest)) + " GoogleTest", ratio_text(vs_gtest),
                "< 1.00x (faster)", vs_gtest < 1.0});
  // This row takes the in-process time, since the bare spawns also start no program of their own.
  // Dividing by kTrueCases only scales the durations shown: a 1.5 s median reads as 1.5 ms per
  // case, and the ratio is unchanged.
  const double vs_bare = median_ratio(in_process, bare);
  print_row(Row{"2. 1,000 /bin/true cases, 2 workers, in process, per case",
                duration_text(median(in_process) / kTrueCases),
                duration_text(median(bare) / kTrueCases) + " bare spawn, 2 threads", ratio_text(vs_bare), "<= 1.20x",
                vs_bare <= 1.2});
  return 0;
}
