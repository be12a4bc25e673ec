#include "runner/golden_differences.h"

#include <algorithm>
#include <utility>

#include "runner/case_context.h"
#include "runner/run.h"
#include "text/debug.h"

namespace golden {

namespace {

void keep(DifferenceKind kind, std::string file, std::string golden, std::string observed) {
  const CaseHandle context = current_case();
  if (!context || !context->run().wants_differences()) return;
  context->note_difference(Difference{kind, std::move(file), std::move(golden), std::move(observed)});
}

std::string section(const CaseDifference& found, const DiffColours& colours) {
  const Difference& difference = found.difference;
  const std::string head = "golden difference in " + found.case_name + ": ";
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

std::expected<bool, std::string> difference_view_setting(const RunnerSettings& settings) {
  const EnvValue& value = settings[kDiffVariable];
  switch (value.state) {
    case EnvValue::State::Absent: return false;
    case EnvValue::State::NotUnicode:
      return std::unexpected(std::string(kDiffVariable) + " is not Unicode text, should be `1` (empty or `0`: off)");
    case EnvValue::State::Present:
      if (value.value != "" && value.value != "0" && value.value != "1") {
        return std::unexpected(std::string(kDiffVariable) + " is " + debug_text(value.value) +
                               ", should be `1` (empty or `0`: off)");
      }
      return value.value == "1";
  }
  return false;
}

bool differences_wanted() {
  const CaseHandle context = current_case();
  return context && context->run().wants_differences();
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

std::string difference_sections(std::vector<CaseDifference> differences, const std::vector<std::string>& reported,
                                const DiffColours& colours) {
  auto rank = [&](const CaseDifference& difference) {
    return static_cast<std::size_t>(std::find(reported.begin(), reported.end(), difference.case_name) -
                                    reported.begin());
  };
  std::stable_sort(differences.begin(), differences.end(),
                   [&](const CaseDifference& a, const CaseDifference& b) { return rank(a) < rank(b); });
  std::string text;
  for (const CaseDifference& difference : differences) text += section(difference, colours);
  return text;
}

}  // namespace golden
