// A plain timing harness for the benchmarks: interleaved rounds, medians, and
// every figure printed as a ratio to a reference measured in the same run. The
// machines are shared and noisy, so absolute times mean little on their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace golden::bench {

using Clock = std::chrono::steady_clock;

// Seconds that `body` takes, on the monotonic clock.
double time_seconds(const std::function<void()>& body);

double median(std::vector<double> values);

// GOLDEN_BENCH_ROUNDS when set to a positive number, else `fallback`.
std::size_t rounds(std::size_t fallback);

// Runs every body once per round, in the given order, and gives the seconds of
// each body per round: result[body][round]. Interleaving spreads the machine's
// moods evenly over the figures that are compared.
std::vector<std::vector<double>> interleaved(std::size_t round_count,
                                             const std::vector<std::function<double()>>& bodies,
                                             std::string_view progress_label);

// Median of the per-round ratios a[i] / b[i]: pairs measured side by side are
// compared with each other, not with a neighbour's luck.
double median_ratio(const std::vector<double>& numerators, const std::vector<double>& denominators);

// Runs a program with standard input, output and error on /dev/null (or the
// output into `captured` when given) and waits; gives the wall seconds. A
// program that cannot be started or does not exit with 0 ends the benchmark.
double run_program(const std::vector<std::string>& argv, std::string* captured = nullptr,
                   const std::vector<std::string>& extra_env = {});

// Points this process's standard output at /dev/null while it lives, so that a
// runner writing its report costs its write calls without filling a terminal.
class QuietStdout {
 public:
  QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;
  ~QuietStdout();

 private:
  int saved_ = -1;
};

// Peak resident memory: reset the high-water mark to what is resident now, and
// read it back in bytes (Linux: /proc/self/clear_refs and VmHWM).
void reset_peak_resident();
std::uint64_t peak_resident_bytes();
std::uint64_t resident_bytes();  // VmRSS now

// One line of the results table:
// | benchmark | measured | reference | ratio | target | met |
struct Row {
  std::string benchmark;
  std::string measured;
  std::string reference;
  std::string ratio;
  std::string target;
  std::optional<bool> met;  // none for a figure shown for information
};
void print_row(const Row& row);
void print_note(std::string_view text);  // a line under the table, on stdout

// Number texts: "12.3 µs", "2.41 ms", "1.23 s", "0.84x", "1.52 GB/s", "12.5 MiB".
std::string duration_text(double seconds);
std::string ratio_text(double ratio);
std::string rate_text(double bytes_per_second);
std::string bytes_text(double bytes);

// Progress for the person waiting, on standard error.
void progress(std::string_view text);

// The directory of the running program, for its sibling programs.
std::string own_directory();

}  // namespace golden::bench
