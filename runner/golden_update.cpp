#include "runner/golden_update.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/leftovers.h"
#include "runner/failure.h"
#include "runner/project.h"
#include "text/debug.h"
#include "text/path.h"

namespace golden {

namespace {

struct WrittenFile {
  std::filesystem::path path;
  std::string line;
};

struct GoldenRun {
  std::mutex mutex;
  UpdateMode mode = UpdateMode::Off;
  bool keep_homes = false;
  std::map<std::filesystem::path, std::string> claims;  // golden file -> case
  std::vector<WrittenFile> written;
  std::map<std::filesystem::path, std::string> kept;  // home -> case
};

// Never destroyed: case threads still at work when the process ends may reach it.
GoldenRun& golden_run() {
  static GoldenRun* const instance = new GoldenRun;
  return *instance;
}

std::string calling_case() { return current_thread_name().value_or("main"); }

// A variable that is on: set to anything but one of `off` (a value that is not
// Unicode text is none of them).
bool turned_on(const char* variable, std::initializer_list<std::string_view> off) {
  const EnvValue value = get_env(variable);
  switch (value.state) {
    case EnvValue::State::Absent: return false;
    case EnvValue::State::NotUnicode: return true;
    case EnvValue::State::Present: return std::find(off.begin(), off.end(), value.value) == off.end();
  }
  return true;
}

std::expected<UpdateMode, std::string> update_mode_from_env() {
  const EnvValue update = get_env(kUpdateVariable);
  const std::string shown = update.present() ? debug_text(update.value) : std::string("not Unicode text");
  const std::string accepted =
      std::string(kUpdateVariable) + " is " + shown + ", should be `new`, `all` or `force` (empty or `0`: off)";
  switch (update.state) {
    case EnvValue::State::Absent: return UpdateMode::Off;
    case EnvValue::State::NotUnicode: return std::unexpected(accepted);
    case EnvValue::State::Present: break;
  }
  const std::string& value = update.value;
  if (value.empty() || value == "0") return UpdateMode::Off;
  if (value == "force") return UpdateMode::Force;
  if (value != "new" && value != "all") return std::unexpected(accepted);
  // Where a CI service checks the run, nothing may approve its own output.
  if (turned_on(kContinuousIntegrationVariable, {"", "0", "false"})) {
    return std::unexpected(std::string(kUpdateVariable) + "=" + value + " is refused where " +
                           kContinuousIntegrationVariable + " is set: a CI job must never approve its own output (" +
                           kUpdateVariable + "=force rewrites the golden files all the same)");
  }
  return value == "new" ? UpdateMode::New : UpdateMode::All;
}

bool updates_every_file(UpdateMode mode) {
  switch (mode) {
    case UpdateMode::Off:
    case UpdateMode::New: return false;
    case UpdateMode::All:
    case UpdateMode::Force: return true;
  }
  return false;
}

// The files in the folders of the claimed golden files that no case claimed.
std::vector<std::string> unused_lines(const std::map<std::filesystem::path, std::string>& claims) {
  std::set<std::filesystem::path> folders;
  for (const auto& [path, owner] : claims) folders.insert(path.parent_path());
  std::vector<std::string> lines;
  for (const auto& folder : folders) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      std::error_code type_error;
      if (!entry->is_regular_file(type_error) || claims.count(entry->path()) != 0) continue;
      lines.push_back("unused " + project_display(entry->path()));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

std::expected<void, std::string> begin_golden_run() {
  auto mode = update_mode_from_env();
  if (!mode) return std::unexpected(std::move(mode.error()));
  GoldenRun& run = golden_run();
  std::lock_guard lock(run.mutex);
  run.mode = *mode;
  run.keep_homes = turned_on(kKeepHomeVariable, {"", "0"});
  run.claims.clear();
  run.written.clear();
  run.kept.clear();
  return {};
}

UpdateMode golden_update_mode() {
  GoldenRun& run = golden_run();
  std::lock_guard lock(run.mutex);
  return run.mode;
}

bool keep_failing_homes() {
  GoldenRun& run = golden_run();
  std::lock_guard lock(run.mutex);
  return run.keep_homes;
}

std::optional<std::string> claim_golden_file(const std::filesystem::path& path) {
  const std::string name = calling_case();
  GoldenRun& run = golden_run();
  std::lock_guard lock(run.mutex);
  const auto [claim, fresh] = run.claims.emplace(path, name);
  if (fresh || claim->second == name) return std::nullopt;
  return project_display(path) + " is the golden file of both " + claim->second + " and " + name +
         ": two cases never write one file, so " + name + " does not write it";
}

IoResult<void> write_golden_file(const GoldenWrite& write) {
  if (auto written = write_file_atomically(write.path, write.bytes); !written) return written;
  std::string line = write.existed ? "updated " : "created ";
  line += project_display(write.path);
  line += write.change;
  GoldenRun& run = golden_run();
  std::lock_guard lock(run.mutex);
  run.written.push_back(WrittenFile{write.path, std::move(line)});
  return {};
}

void keep_home_of_failing_case(const std::filesystem::path& home) noexcept {
  GoldenRun& run = golden_run();
  try {
    const std::string name = calling_case();
    std::lock_guard lock(run.mutex);
    run.kept[home] = name;
  } catch (...) {
    // Without memory for its name the home is still kept, and listed unnamed.
  }
  keep_recorded_dir(home);
}

std::string project_display(const std::filesystem::path& path) {
  const std::filesystem::path relative = path.lexically_relative(project_root());
  const bool inside = !relative.empty() && *relative.begin() != "..";
  std::string text = path_to_utf8(inside ? relative : path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::vector<std::string> end_golden_run(bool every_case_ran_and_passed) {
  // Taken before the record: a clean-up that has begun holds the folders' lock
  // for good, and this thread then waits here for the process to end.
  const std::vector<std::filesystem::path> released = release_kept_dirs();
  GoldenRun& run = golden_run();
  std::lock_guard lock(run.mutex);
  std::vector<std::string> lines;
  std::stable_sort(run.written.begin(), run.written.end(),
                   [](const WrittenFile& a, const WrittenFile& b) { return a.path < b.path; });
  for (const WrittenFile& file : run.written) lines.push_back(file.line);
  if (updates_every_file(run.mode) && every_case_ran_and_passed) {
    for (std::string& line : unused_lines(run.claims)) lines.push_back(std::move(line));
  }
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& home : released) {
    const auto owner = run.kept.find(home);
    kept.emplace_back(owner != run.kept.end() ? owner->second : std::string("?"), path_to_utf8(home));
  }
  std::sort(kept.begin(), kept.end());
  for (const auto& [name, home] : kept) lines.push_back("kept the home of " + name + ": " + home);
  run.claims.clear();
  run.written.clear();
  run.kept.clear();
  return lines;
}

}  // namespace golden
