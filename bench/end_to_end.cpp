// End to end: golden_quorl with its nine cases and two workers against the
// reference tool, against the same nine scenarios as shell scripts run two at a
// time by a plain driver (xargs -P 2), which meets the same machine in the same
// rounds, and against them as a CTest suite run with -j2. For information also
// the best two-worker schedule of the cases' own times (each case timed alone,
// in the same run), which assumes a free second core.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness.h"

namespace {

using namespace golden::bench;

constexpr const char* kScenarios[] = {
    "cleanup_session_empty", "deliver", "deliver_no_target", "list_empty",
    "session_resume_empty",  "setup",   "stop_all",          "stop_nonexistent",
    "unknown_cmd",
};

// The scenario names, one a line, for xargs to read.
std::string scenario_list() {
  const std::filesystem::path path = std::filesystem::path(own_directory()) / "golden_scenarios.txt";
  std::ofstream list(path);
  for (const char* scenario : kScenarios) list << scenario << '\n';
  return path.string();
}

std::string ctest_project() {
  const std::filesystem::path root = std::filesystem::path(own_directory()) / "ctest_golden_cases";
  std::filesystem::create_directories(root / "src");
  {
    std::ofstream lists(root / "src" / "CMakeLists.txt");
    lists << "cmake_minimum_required(VERSION 3.25)\nproject(golden_cases NONE)\nenable_testing()\n";
    for (const char* scenario : kScenarios) {
      lists << "add_test(NAME golden_" << scenario << " COMMAND bash \"" GOLDEN_BENCH_SOURCE_DIR
            << "/golden_scenario.sh\" \"" GOLDEN_SOURCE_DIR "\" " << scenario << ")\n";
    }
  }
  run_program({"cmake", "-S", (root / "src").string(), "-B", (root / "build").string(), "-G", "Ninja"});
  return (root / "build").string();
}

// The nine cases one after another, each alone, with their execution times.
struct SerialRun {
  double wall;
  std::vector<double> case_seconds;
};

SerialRun serial_timed_run() {
  std::string json;
  SerialRun run;
  run.wall = run_program(
      {GOLDEN_QUORL_EXE, "-Z", "unstable-options", "--format", "json", "--report-time", "--test-threads", "1"}, &json,
      {"GOLDEN_UNSTABLE=1"});
  std::istringstream lines(json);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("\"type\": \"test\"") == std::string::npos || line.find("\"event\": \"ok\"") == std::string::npos) {
      continue;
    }
    const auto at = line.find("\"exec_time\": ");
    if (at != std::string::npos) run.case_seconds.push_back(std::strtod(line.c_str() + at + 13, nullptr));
  }
  if (run.case_seconds.size() != std::size(kScenarios)) {
    std::fprintf(stderr, "bench: expected nine passing cases with times, got:\n%s", json.c_str());
    std::exit(1);
  }
  return run;
}

}  // namespace

int main() {
  if (!std::filesystem::exists(GOLDEN_SOURCE_DIR "/target/debug/quorl.exe")) {
    std::fprintf(stderr, "bench: the reference tool is missing; build it with the debug preset (target quorl)\n");
    return 1;
  }
  const std::string ctest_dir = ctest_project();
  const std::vector<std::string> parallel = {GOLDEN_QUORL_EXE, "--test-threads", "2"};
  const std::vector<std::string> ctest = {"ctest", "--test-dir", ctest_dir, "-j2", "-Q"};
  // xargs exits with 123 when a scenario fails, which ends the benchmark.
  const std::vector<std::string> xargs = {"xargs",
                                          "-a",
                                          scenario_list(),
                                          "-P",
                                          "2",
                                          "-n",
                                          "1",
                                          "bash",
                                          GOLDEN_BENCH_SOURCE_DIR "/golden_scenario.sh",
                                          GOLDEN_SOURCE_DIR};
  const std::vector<std::string> empty_run = {GOLDEN_QUORL_EXE, "--exact", "no_such_case"};
  run_program(parallel);  // warm-up
  run_program(ctest);
  run_program(xargs);

  std::vector<double> bounds;
  std::vector<double> sums;
  std::vector<double> longest;
  const auto seconds =
      interleaved(rounds(15),
                  {
                      [&] {
                        const SerialRun run = serial_timed_run();
                        const double sum = std::accumulate(run.case_seconds.begin(), run.case_seconds.end(), 0.0);
                        const double most = *std::max_element(run.case_seconds.begin(), run.case_seconds.end());
                        sums.push_back(sum);
                        longest.push_back(most);
                        bounds.push_back(std::max(most, sum / 2));
                        return run.wall;
                      },
                      [&] { return run_program(parallel); },
                      [&] { return run_program(ctest); },
                      [&] { return run_program(xargs); },
                      [&] { return run_program(empty_run); },
                      [&] {
                        // Two serial runs side by side: how much of a second
                        // core this machine gives to this kind of work.
                        return time_seconds([&] {
                          std::thread other([&] { serial_timed_run(); });
                          serial_timed_run();
                          other.join();
                        });
                      },
                  },
                  "end to end");
  const auto& wall = seconds[1];
  const double vs_xargs = median_ratio(wall, seconds[3]);
  print_row(Row{"5. golden_quorl, nine cases, 2 workers, vs the nine scenario scripts under xargs -P 2",
                duration_text(median(wall)), duration_text(median(seconds[3])) + " xargs -P 2", ratio_text(vs_xargs),
                "<= 1.10x", vs_xargs <= 1.1});
  const double vs_ctest = median_ratio(wall, seconds[2]);
  print_row(Row{"5. golden_quorl, nine cases, 2 workers, vs the nine scenarios under CTest -j2",
                duration_text(median(wall)), duration_text(median(seconds[2])) + " ctest -j2", ratio_text(vs_ctest),
                "< 1.00x (ahead)", vs_ctest < 1.0});
  const double vs_schedule = median_ratio(wall, bounds);
  print_row(Row{"5. golden_quorl, nine cases, 2 workers, vs the best 2-worker schedule (needs a free second core)",
                duration_text(median(wall)),
                duration_text(median(bounds)) + " best schedule (longest " + duration_text(median(longest)) + ", sum " +
                    duration_text(median(sums)) + ")",
                ratio_text(vs_schedule), "info", std::nullopt});
  const double capacity = median_ratio(seconds[5], seconds[0]);
  print_row(Row{"5. machine check: two serial runs side by side, against one", duration_text(median(seconds[5])),
                duration_text(median(seconds[0])) + " one serial run", ratio_text(capacity),
                "info (1.00x = a second core is free)", std::nullopt});
  print_row(Row{"5. golden_quorl start and exit with no case selected", duration_text(median(seconds[4])),
                duration_text(median(wall)) + " the nine cases", ratio_text(median_ratio(seconds[4], wall)), "info",
                std::nullopt});
  return 0;
}
