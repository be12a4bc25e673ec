/*
 * Reads how often each case is to run and passes what a case sees to its context, so that its
 * attempts can be compared. The observing functions first ask for the calling thread's case and do
 * nothing when there is none or it is not repeated, so callers need no check of their own. Golden
 * files go the same way, but there the context's answer decides whether the caller may write.
 */
#include "runner/repeats.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "runner/case_context.h"
#include "runner/golden_update.h"
#include "text/debug.h"
#include "text/path.h"

namespace golden {

namespace {

// The calling thread's case when its run repeats it.
CaseHandle repeated_case() {
  CaseHandle context = current_case();
  return context && context->repeated() ? context : nullptr;
}

// A path as text, and, where the platform separates with backslashes, with
// forward slashes too, as tools built for other platforms write it.
void add_spellings(const std::filesystem::path& path, std::vector<std::string>& spellings) {
  // On a backslash platform both forms are added, forward slashes first: C:\t\h gives C:/t/h and
  // then C:\t\h. Elsewhere the text is added once.
  std::string text = path_to_utf8(path);
  if (std::filesystem::path::preferred_separator == '\\') {
    std::string forward = text;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    spellings.push_back(std::move(forward));
  }
  spellings.push_back(std::move(text));
}

}  // namespace

std::expected<std::size_t, std::string> repeat_setting(const RunnerSettings& settings) {
  const EnvValue& value = settings[kRepeatVariable];
  const std::string accepted = ", should be a whole number from 1 to " + std::to_string(kMostAttempts) + " (empty: 1)";
  switch (value.state) {
    case EnvValue::State::Absent: return 1;
    case EnvValue::State::NotUnicode:
      return std::unexpected(std::string(kRepeatVariable) + " is not Unicode text" + accepted);
    case EnvValue::State::Present: break;
  }
  if (value.value.empty()) return 1;
  const auto refused = [&] {
    return std::unexpected(std::string(kRepeatVariable) + " is " + debug_text(value.value) + accepted);
  };
  std::size_t count = 0;
  for (const char c : value.value) {
    if (c < '0' || c > '9') return refused();
    count = count * 10 + static_cast<std::size_t>(c - '0');
    // Checking after each digit keeps count at 1000 or less before the next multiplication, so a
    // long value cannot overflow: "1001" goes 1, 10, 100, 1001 and is refused at its last digit.
    if (count > kMostAttempts) return refused();
  }
  // Catches "0" and "000"; leading zeros are otherwise accepted, so "007" gives 7.
  if (count == 0) return refused();
  return count;
}

void note_attempt_home(const std::filesystem::path& home) {
  const CaseHandle context = repeated_case();
  if (!context) return;
  std::vector<std::string> spellings;
  add_spellings(home, spellings);
  // As the system resolves it: through the links of the temporary folder's path.
  std::error_code error;
  // The error_code overload reports failure without throwing; the home is then noted only as it
  // was made.
  const std::filesystem::path resolved = std::filesystem::canonical(home, error);
  if (!error) add_spellings(resolved, spellings);
  context->note_home_spellings(spellings);
}

void observe_golden_value(std::string_view label, std::string_view value) {
  if (const CaseHandle context = repeated_case()) context->observe(label, ObservedFrom::Tool, ObservedAs::Value, value);
}

void observe_golden_bytes(std::string_view label, std::string_view bytes) {
  if (const CaseHandle context = repeated_case()) context->observe(label, ObservedFrom::Tool, ObservedAs::Bytes, bytes);
}

void observe_entry(const std::filesystem::path& path, bool exists) {
  if (const CaseHandle context = repeated_case()) {
    context->observe("whether " + path_to_utf8(path) + " exists", ObservedFrom::Tool, ObservedAs::Value,
                     exists ? "yes" : "no");
  }
}

GoldenAgreement agree_on_golden_file(const std::filesystem::path& path, std::string_view bytes) {
  const CaseHandle context = repeated_case();
  // The default agreement is what a case that is not repeated gets, with nothing compared.
  if (!context) return GoldenAgreement{};
  const std::string file = project_display(path);
  GoldenAgreement agreement = context->agree_on_golden_file(file, bytes);
  // Only a refusal gets a reason, which names both the earlier attempt that differed and the
  // current one.
  if (agreement.turn == GoldenTurn::Refuse) {
    agreement.reason = file + " was observed differently by attempts " + std::to_string(agreement.other) + " and " +
                       std::to_string(context->attempt()) + " of " + context->name() +
                       ": a golden file is written only when every attempt observes the same bytes, so it is not "
                       "written";
  }
  return agreement;
}

void observe_tool_run(const Command& command, const IoResult<Output>& result) {
  const CaseHandle context = repeated_case();
  if (!context) return;
  const std::string program = path_to_utf8(command.program().filename());
  // A result means the tool ran, whatever its exit code, and its standard error is observed.
  // Otherwise the error text is observed under a different label, so a failed start is not mixed
  // up with output.
  if (result) {
    context->observe("standard error of " + program, ObservedFrom::Tool, ObservedAs::Bytes, result->stderr_bytes);
  } else {
    context->observe("start of " + program, ObservedFrom::Tool, ObservedAs::Value, result.error().display());
  }
}

}  // namespace golden
