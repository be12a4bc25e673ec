/*
 * Turns a failing comparison into a Difference and hands it to the calling case's context,
 * provided that case's run wants the view. The note functions differ in the kind they set and in
 * how they fill the text fields; all go through keep, which drops the data silently outside a
 * case. The setting itself is parsed separately, from the settings passed in.
 */
#include "runner/golden_differences.h"

#include <utility>

#include "runner/case_context.h"
#include "runner/run.h"
#include "text/debug.h"

namespace golden {

namespace {

void keep(DifferenceKind kind, std::string file, std::string golden, std::string observed) {
  const CaseHandle context = current_case();
  if (!context || !context->run().wants_difference_view()) return;
  context->note_difference(Difference{kind, std::move(file), std::move(golden), std::move(observed)});
}

}  // namespace

std::expected<bool, std::string> difference_view_setting(const RunnerSettings& settings) {
  const EnvValue& value = settings[kDiffVariable];
  switch (value.state) {
    case EnvValue::State::Absent: return false;
    case EnvValue::State::NotUnicode:
      return std::unexpected(std::string(kDiffVariable) + " is not Unicode text, should be `1` (empty or `0`: off)");
    case EnvValue::State::Present:
      // Just these three values pass: `2` or `true` is an error that shows the value, not a quiet
      // off.
      if (value.value != "" && value.value != "0" && value.value != "1") {
        return std::unexpected(std::string(kDiffVariable) + " is " + debug_text(value.value) +
                               ", should be `1` (empty or `0`: off)");
      }
      return value.value == "1";
  }
  // Reached only by a state outside the enumerators, which counts as off.
  return false;
}

bool difference_view_wanted() {
  const CaseHandle context = current_case();
  return context && context->run().wants_difference_view();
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

}  // namespace golden
