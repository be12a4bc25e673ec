#include "runner/golden_differences.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/env.h"
#include "runner/failure.h"
#include "text/debug.h"

namespace golden {

namespace {

enum class DifferenceKind { Output, ExitCode, Marker };

struct Difference {
  DifferenceKind kind;
  std::string case_name;
  std::string file;
  std::string golden;  // for a marker: the marker
  std::string observed;
};

struct DifferenceRecord {
  std::mutex mutex;
  bool wanted = false;
  std::vector<Difference> differences;
};

// Never destroyed: case threads still at work when the process ends may reach it.
DifferenceRecord& record() {
  static DifferenceRecord* const instance = new DifferenceRecord;
  return *instance;
}

void keep(DifferenceKind kind, std::string file, std::string golden, std::string observed) {
  DifferenceRecord& run = record();
  {
    std::lock_guard lock(run.mutex);
    if (!run.wanted) return;
  }
  Difference difference{kind, current_thread_name().value_or("main"), std::move(file), std::move(golden),
                        std::move(observed)};
  std::lock_guard lock(run.mutex);
  run.differences.push_back(std::move(difference));
}

std::string section(const Difference& difference, const DiffColours& colours) {
  const std::string head = "golden difference in " + difference.case_name + ": ";
  switch (difference.kind) {
    case DifferenceKind::Output:
      return head + difference.file + " (-) against standard output (+)\n" +
             byte_difference_view(difference.golden, difference.observed, colours);
    case DifferenceKind::ExitCode:
      return head + difference.file + ": exit code " + difference.golden + " expected, " + difference.observed +
             " observed\n";
    case DifferenceKind::Marker:
      return head + "marker missing from standard error\n" +
             missing_marker_view(difference.golden, difference.observed, colours);
  }
  return head + "\n";
}

}  // namespace

std::expected<void, std::string> begin_difference_record() {
  const EnvValue value = get_env(kDiffVariable);
  bool wanted = false;
  switch (value.state) {
    case EnvValue::State::Absent: break;
    case EnvValue::State::NotUnicode:
      return std::unexpected(std::string(kDiffVariable) + " is not Unicode text, should be `1` (empty or `0`: off)");
    case EnvValue::State::Present:
      if (value.value != "" && value.value != "0" && value.value != "1") {
        return std::unexpected(std::string(kDiffVariable) + " is " + debug_text(value.value) +
                               ", should be `1` (empty or `0`: off)");
      }
      wanted = value.value == "1";
      break;
  }
  DifferenceRecord& run = record();
  std::lock_guard lock(run.mutex);
  run.wanted = wanted;
  run.differences.clear();
  return {};
}

bool differences_wanted() {
  DifferenceRecord& run = record();
  std::lock_guard lock(run.mutex);
  return run.wanted;
}

void note_output_difference(std::string file, std::string golden, std::string observed) {
  keep(DifferenceKind::Output, std::move(file), std::move(golden), std::move(observed));
}

void note_exit_code_difference(std::string file, std::int32_t golden, std::int32_t observed) {
  keep(DifferenceKind::ExitCode, std::move(file), std::to_string(golden), std::to_string(observed));
}

void note_missing_marker(std::string marker, std::string captured) {
  keep(DifferenceKind::Marker, "", std::move(marker), std::move(captured));
}

std::string take_difference_sections(const std::vector<std::string>& reported, const DiffColours& colours) {
  std::vector<Difference> differences;
  {
    DifferenceRecord& run = record();
    std::lock_guard lock(run.mutex);
    differences.swap(run.differences);
  }
  auto rank = [&](const Difference& difference) {
    return static_cast<std::size_t>(std::find(reported.begin(), reported.end(), difference.case_name) -
                                    reported.begin());
  };
  std::stable_sort(differences.begin(), differences.end(),
                   [&](const Difference& a, const Difference& b) { return rank(a) < rank(b); });
  std::string text;
  for (const Difference& difference : differences) text += section(difference, colours);
  return text;
}

}  // namespace golden
