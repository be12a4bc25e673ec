// Repeated attempts (GOLDEN_REPEAT): the nine cases with five attempts each in
// one run against five runs of the program one after the other, both with two
// workers, in the same rounds; and the peak resident memory of a run whose tool
// writes 100 MiB on standard error in each of ten attempts, other bytes every
// time, against one attempt's bytes (and, for information, one attempt alone,
// and ten attempts that differ only in a line with the time).
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/harness.h"

namespace {

using namespace golden::bench;

constexpr int kWriteMib = 100;
constexpr const char* kReferenceTool = GOLDEN_SOURCE_DIR "/target/debug/quorl.exe";

// Child mode "peak N KIND": one run of the case whose tool writes kWriteMib MiB
// of KIND (bench/writes_on_stderr.sh) an attempt, N attempts; prints the peak
// resident bytes of the program (the largest of this process's children, which
// are the program alone).
int peak_child(const char* attempts, const char* kind) {
  const std::string tool = std::string(GOLDEN_BENCH_SOURCE_DIR) + "/writes_on_stderr.sh";
  run_program(
      {GOLDEN_QUORL_EXE, "--exact", "golden_session_resume_empty"}, nullptr,
      {"QUORL_BINARY=" + tool, std::string("REAL_QUORL=") + kReferenceTool, "WRITE_MIB=" + std::to_string(kWriteMib),
       std::string("WRITE_KIND=") + kind, std::string("GOLDEN_REPEAT=") + attempts});
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  std::printf("%llu\n", static_cast<unsigned long long>(children.ru_maxrss) * 1024ull);
  return 0;
}

// The peak resident bytes of a run with `attempts` attempts, measured in a
// child of this program, so that no earlier run counts.
double peak_bytes(const std::string& attempts, const std::string& kind) {
  std::string printed;
  run_program({own_directory() + "/bench_repeats", "peak", attempts, kind}, &printed);
  return std::strtod(printed.c_str(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "peak") == 0) return peak_child(argv[2], argv[3]);

  const std::vector<std::string> run = {GOLDEN_QUORL_EXE, "--test-threads", "2"};
  run_program(run);  // warm-up
  const auto seconds = interleaved(rounds(10),
                                   {
                                       [&] { return run_program(run, nullptr, {"GOLDEN_REPEAT=5"}); },
                                       [&] {
                                         return time_seconds([&] {
                                           for (int i = 0; i < 5; ++i) run_program(run);
                                         });
                                       },
                                   },
                                   "repeats");
  const double vs_runs = median_ratio(seconds[0], seconds[1]);
  print_row(Row{"6. golden_quorl, nine cases, 2 workers, GOLDEN_REPEAT=5, vs five runs one after the other",
                duration_text(median(seconds[0])), duration_text(median(seconds[1])) + " five runs",
                ratio_text(vs_runs), "<= 1.05x", vs_runs <= 1.05});

  std::vector<double> ten;
  std::vector<double> one;
  std::vector<double> timed;
  for (std::size_t round = 0, count = rounds(3); round < count; ++round) {
    progress("repeats, peak memory: round " + std::to_string(round + 1) + "/" + std::to_string(count));
    ten.push_back(peak_bytes("10", "new"));
    one.push_back(peak_bytes("1", "new"));
    timed.push_back(peak_bytes("10", "time"));
  }
  const double attempt_bytes = kWriteMib * 1048576.0;
  const double vs_attempt = median(ten) / attempt_bytes;
  print_row(Row{"6. peak resident memory, a tool writing 100 MiB an attempt (new bytes each time), 10 attempts",
                bytes_text(median(ten)), bytes_text(attempt_bytes) + " one attempt's bytes", ratio_text(vs_attempt),
                "<= 3.50x", vs_attempt <= 3.5});
  print_row(Row{"6. the same, one attempt (no GOLDEN_REPEAT)", bytes_text(median(one)),
                bytes_text(attempt_bytes) + " one attempt's bytes", ratio_text(median(one) / attempt_bytes), "info",
                std::nullopt});
  print_row(Row{"6. the same, 10 attempts that differ only in a last line with the time", bytes_text(median(timed)),
                bytes_text(attempt_bytes) + " one attempt's bytes", ratio_text(median(timed) / attempt_bytes), "info",
                std::nullopt});
  return 0;
}
