// Report writing: the JSON and JUnit reports of 1,000 failed cases with 100 KiB of
// captured output each (many line breaks, a few characters to escape, some
// invalid UTF-8), written to /dev/null, against one memcpy of the same bytes;
// and the view of two 10 MiB outputs that differ in one byte (GOLDEN_DIFF),
// against memcmp of the same pair.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/harness.h"
#include "report/json.h"
#include "report/junit.h"
#include "report/sink.h"
#include "report/writer.h"
#include "text/visible_diff.h"

namespace {

using namespace golden::bench;

constexpr std::size_t kCases = 1000;
constexpr std::size_t kOutputBytes = 100 * 1024;

// Lines of tool output: mostly ASCII, now and then a tab, a quote, a character
// outside ASCII, a "]]>" and a byte that is not UTF-8.
std::string captured_output(std::size_t seed) {
  std::string text;
  text.reserve(kOutputBytes);
  for (std::size_t line = 0; text.size() < kOutputBytes; ++line) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "step %zu of case %zu: checked the tool's exit code and stderr", line, seed);
    text += buffer;
    switch ((line + seed) % 16) {
      case 3: text += "\t\"quoted\" value"; break;
      case 7:
        text += " \xC3\xA9t\xC3\xA9 \xE2\x86\x92 done";  // é, →
        break;
      case 11: text += " bad byte \xFF here"; break;
      case 13: text += " ]]> <?xml and \\ back"; break;
      default: break;
    }
    text += '\n';
  }
  text.resize(kOutputBytes);
  return text;
}

double write_report(golden::ReportWriter& writer, const std::vector<golden::CaseDescriptor>& cases,
                    const std::vector<std::string>& outputs) {
  golden::RunTally tally;
  tally.total = kCases;
  const golden::CaseOutcome failed{golden::OutcomeKind::Failed, {}, {}};
  QuietStdout quiet;
  return time_seconds([&] {
    bool ok = writer.begin_run(kCases, std::nullopt).has_value();
    for (std::size_t i = 0; i < kCases; ++i) {
      ok = ok && writer.case_finished(cases[i], failed, std::nullopt, outputs[i], tally).has_value();
      ++tally.failed;
    }
    tally.elapsed = std::chrono::nanoseconds(1);
    ok = ok && writer.end_run(tally).has_value();
    if (!ok) std::abort();
  });
}

// Two outputs of 10 MiB, a listing of numbered lines, that differ in one byte in
// the middle: the view must cost a few passes over the bytes, as memcmp does one.
void difference_view_row() {
  constexpr std::size_t kSize = 10 << 20;
  std::string golden;
  golden.reserve(kSize);
  for (std::size_t line = 0; golden.size() < kSize; ++line) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "perch %zu: ready, inbox empty, last seen 12:00\n", line);
    golden += buffer;
  }
  golden.resize(kSize);
  std::string observed = golden;
  observed[kSize / 2] = observed[kSize / 2] == 'x' ? 'y' : 'x';
  std::size_t shown = 0;
  int differs = 0;
  const auto seconds = interleaved(
      rounds(7),
      {
          [&] { return time_seconds([&] { differs += std::memcmp(golden.data(), observed.data(), kSize) != 0; }); },
          [&] { return time_seconds([&] { shown += golden::byte_difference_view(golden, observed, {}).size(); }); },
      },
      "difference view");
  if (differs == 0 || shown == 0) std::abort();
  const double bytes = 2.0 * kSize;
  const double ratio = median_ratio(seconds[0], seconds[1]);
  // About a third of the ratio the view reached (0.015 to 0.03, with the
  // machine shared) when this target was set: a change may not make it
  // slower against the one pass it can never beat.
  constexpr double kLeast = 0.005;
  print_row(Row{"4. golden difference view, two 10 MiB outputs differing in one byte",
                rate_text(bytes / median(seconds[1])), rate_text(bytes / median(seconds[0])) + " memcmp of the pair",
                ratio_text(ratio), ">= " + ratio_text(kLeast), ratio >= kLeast});
}

}  // namespace

int main() {
  std::vector<golden::CaseDescriptor> cases(kCases);
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < kCases; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "golden_case_%04zu", i);
    cases[i].name = name;
    cases[i].case_kind = golden::CaseKind::Integration;
    outputs.push_back(captured_output(i));
  }
  const double bytes = static_cast<double>(kCases * kOutputBytes);
  std::unique_ptr<char[]> copy(new char[kCases * kOutputBytes]);
  std::memset(copy.get(), 1, kCases * kOutputBytes);  // touched, so that memcpy pays no page faults

  golden::StdoutSink sink;
  golden::JsonWriter json(sink);
  golden::JunitWriter junit(sink);

  const auto seconds =
      interleaved(rounds(7),
                  {
                      [&] {
                        return time_seconds([&] {
                          for (std::size_t i = 0; i < kCases; ++i) {
                            std::memcpy(copy.get() + i * kOutputBytes, outputs[i].data(), kOutputBytes);
                          }
                        });
                      },
                      [&] { return write_report(json, cases, outputs); },
                      [&] { return write_report(junit, cases, outputs); },
                  },
                  "reports");
  if (copy[12345] == 0) std::puts("");  // the copy is used
  const double memcpy_rate = bytes / median(seconds[0]);
  // The ratios the writers reached when these targets were set: a change may not
  // make them slower against the copy they can never beat.
  for (const auto& [form, index, least] : {std::tuple{"JSON", 1, 0.17}, std::tuple{"JUnit", 2, 0.11}}) {
    const double rate = bytes / median(seconds[index]);
    const double ratio = median_ratio(seconds[0], seconds[index]);
    print_row(Row{std::string("4. ") + form + " report, 1,000 cases x 100 KiB of output", rate_text(rate),
                  rate_text(memcpy_rate) + " memcpy of the same bytes", ratio_text(ratio), ">= " + ratio_text(least),
                  ratio >= least});
  }
  difference_view_row();
  return 0;
}
