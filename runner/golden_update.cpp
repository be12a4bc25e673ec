/*
 * Parses the update and keep-home settings, and gives the code of a case free functions that
 * forward to its run. Each of those looks up the current case first and has a fallback without
 * one: the mode is Off, a claim raises no objection, a write goes straight to the file, and a home
 * is passed to keep_recorded_dir.
 */
#include "runner/golden_update.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "runner/case_context.h"
#include "runner/project.h"
#include "runner/run.h"
#include "text/debug.h"
#include "text/path.h"

namespace golden {

std::expected<UpdateMode, std::string> update_mode_setting(const RunnerSettings& settings) {
  const EnvValue& update = settings[kUpdateVariable];
  const std::string shown = update.present() ? debug_text(update.value) : std::string("not Unicode text");
  // Built before the switch because two later branches return it; the branches that accept a value
  // leave it unused.
  const std::string accepted =
      std::string(kUpdateVariable) + " is " + shown + ", should be `new`, `all` or `force` (empty or `0`: off)";
  switch (update.state) {
    case EnvValue::State::Absent: return UpdateMode::Off;
    case EnvValue::State::NotUnicode: return std::unexpected(accepted);
    case EnvValue::State::Present: break;
  }
  const std::string& value = update.value;
  if (value.empty() || value == "0") return UpdateMode::Off;
  // Decided before the CI test, so CI cannot refuse it: with CI set to `true`, `all` ends in the
  // error below while `force` gives Force.
  if (value == "force") return UpdateMode::Force;
  if (value != "new" && value != "all") return std::unexpected(accepted);
  // Where a CI service checks the run, nothing may approve its own output.
  if (turned_on(settings.continuous_integration(), {"", "0", "false"})) {
    return std::unexpected(std::string(kUpdateVariable) + "=" + value + " is refused where " +
                           kContinuousIntegrationVariable + " is set: a CI job must never approve its own output (" +
                           kUpdateVariable + "=force rewrites the golden files all the same)");
  }
  return value == "new" ? UpdateMode::New : UpdateMode::All;
}

// The list names the values that mean off, so any other text turns it on, even `no`.
bool keep_home_setting(const RunnerSettings& settings) { return turned_on(settings[kKeepHomeVariable], {"", "0"}); }

bool updates_every_file(UpdateMode mode) {
  switch (mode) {
    case UpdateMode::Off:
    case UpdateMode::New: return false;
    case UpdateMode::All:
    case UpdateMode::Force: return true;
  }
  return false;
}

UpdateMode golden_update_mode() {
  const CaseHandle context = current_case();
  return context ? context->run().update_mode() : UpdateMode::Off;
}

bool keep_failing_homes() {
  const CaseHandle context = current_case();
  return context && context->run().keeps_failing_homes() && context->may_keep_home();
}

std::optional<std::string> claim_golden_file(const std::filesystem::path& path) {
  const CaseHandle context = current_case();
  if (!context) return std::nullopt;
  return context->run().claim_golden_file(path, *context);
}

IoResult<void> write_golden_file(const GoldenWrite& write) {
  if (const CaseHandle context = current_case()) return context->run().write_golden_file(write);
  // Without a run there is nowhere to record a line for the end, so only the file is written.
  return write_file_atomically(write.path, write.bytes, project_root());
}

void keep_home_of_failing_case(const std::filesystem::path& home) noexcept {
  if (const CaseHandle context = current_case()) {
    context->run().keep_home(home, *context);
  } else {
    keep_recorded_dir(home);
  }
}

std::string project_display(const std::filesystem::path& path) {
  const std::filesystem::path relative = path.lexically_relative(project_root());
  // A path outside the root gives a relative form starting with `..`, or an empty one when none
  // exists, as between two Windows drives; both are shown in full. The empty test must come first,
  // since an empty path has no first element to read. With root /p, /p/tests/a shows as tests/a
  // and /q/x stays /q/x.
  const bool inside = !relative.empty() && *relative.begin() != "..";
  std::string text = path_to_utf8(inside ? relative : path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace golden
