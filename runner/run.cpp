#include "runner/run.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "runner/project.h"
#include "runner/repeats.h"
#include "runner/variables.h"
#include "text/path.h"

namespace golden {

namespace {

// The files in the folders of the claimed golden files that no case claimed.
std::vector<std::string> unused_lines(const std::map<std::filesystem::path, const CaseContext*>& claims) {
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

Run::Run(const RunOptions& options, std::size_t workers, std::size_t stack_bytes, UpdateMode update_mode,
         bool keep_homes, bool difference_view, std::size_t attempts)
    : options_(options),
      workers_(workers),
      stack_bytes_(stack_bytes),
      update_mode_(update_mode),
      keep_homes_(keep_homes),
      difference_view_(difference_view),
      attempts_(attempts) {}

std::expected<std::shared_ptr<Run>, std::string> Run::prepare(const RunOptions& options,
                                                              const RunnerSettings& settings) {
  auto update_mode = update_mode_setting(settings);
  if (!update_mode) return std::unexpected(std::move(update_mode.error()));
  auto differences = difference_view_setting(settings);
  if (!differences) return std::unexpected(std::move(differences.error()));
  auto attempts = repeat_setting(settings);
  if (!attempts) return std::unexpected(std::move(attempts.error()));
  // After the refusals above: an invalid worker count stops only a run that may start.
  const std::size_t workers = golden::worker_count(options, settings);
  // What the tools of a repeated case write is compared between its attempts.
  if (*attempts > 1) set_output_observer(&observe_tool_run);
  return std::shared_ptr<Run>(new Run(options, workers, worker_stack_bytes(settings), *update_mode,
                                      keep_home_setting(settings), *differences, *attempts));
}

CaseHandle Run::open_case(std::size_t id, const std::string& name) {
  std::lock_guard lock(mutex_);
  CaseContext& context = cases_.emplace_back(id, name, *this, attempts_);
  // Shares the run's ownership: the run lives as long as any of its cases' handles.
  return CaseHandle(shared_from_this(), &context);
}

std::optional<std::string> Run::claim_golden_file(const std::filesystem::path& path, const CaseContext& claimant) {
  std::lock_guard lock(mutex_);
  const auto [claim, fresh] = claims_.emplace(path, &claimant);
  if (fresh || claim->second->id() == claimant.id()) return std::nullopt;
  const std::string& name = claimant.name();
  return project_display(path) + " is the golden file of both " + claim->second->name() + " and " + name +
         ": two cases never write one file, so " + name + " does not write it";
}

IoResult<void> Run::write_golden_file(const GoldenWrite& write) {
  // Golden files belong to the project: a link out of it is never written through.
  if (auto written = write_file_atomically(write.path, write.bytes, project_root()); !written) return written;
  std::string line = write.existed ? "updated " : "created ";
  line += project_display(write.path);
  line += write.change;
  std::lock_guard lock(mutex_);
  written_.push_back(WrittenFile{write.path, std::move(line)});
  return {};
}

void Run::keep_home(const std::filesystem::path& home, CaseContext& owner) noexcept {
  try {
    // Of a repeated case, only its first attempt that keeps a home keeps it
    // (CaseContext::may_keep_home); the line says which attempt that was.
    const std::size_t attempt = owner.attempt();
    owner.home_kept();
    std::string name = owner.name();
    if (attempt != 0) name += " (attempt " + std::to_string(attempt) + ")";
    std::lock_guard lock(mutex_);
    kept_[home] = std::move(name);
  } catch (...) {
    // Without memory for its name the home is still kept, and listed unnamed.
  }
  keep_recorded_dir(home);
}

std::vector<CaseDifference> Run::take_differences() {
  std::lock_guard lock(mutex_);
  std::vector<CaseDifference> taken;
  for (CaseContext& context : cases_) {
    for (Difference& difference : context.take_differences()) {
      taken.push_back(CaseDifference{context.id(), context.name(), std::move(difference)});
    }
  }
  return taken;
}

std::vector<CaseAttempts> Run::take_attempt_findings() {
  std::vector<CaseAttempts> taken;
  if (attempts_ <= 1) return taken;
  std::lock_guard lock(mutex_);
  for (CaseContext& context : cases_) {
    std::optional<AttemptFindings> findings = context.take_attempt_findings();
    if (findings && !findings->agree())
      taken.push_back(CaseAttempts{context.id(), context.name(), std::move(*findings)});
  }
  return taken;
}

std::vector<std::string> Run::after_run_lines(bool every_case_ran_and_passed) {
  // Taken before the record: a clean-up that has begun holds the folders' lock
  // for good, and this thread then waits here for the process to end.
  const std::vector<std::filesystem::path> released = release_kept_dirs();
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  std::stable_sort(written_.begin(), written_.end(),
                   [](const WrittenFile& a, const WrittenFile& b) { return a.path < b.path; });
  for (const WrittenFile& file : written_) lines.push_back(file.line);
  if (updates_every_file(update_mode_) && every_case_ran_and_passed) {
    for (std::string& line : unused_lines(claims_)) lines.push_back(std::move(line));
  }
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& home : released) {
    const auto owner = kept_.find(home);
    kept.emplace_back(owner != kept_.end() ? owner->second : std::string("?"), path_to_utf8(home));
  }
  std::sort(kept.begin(), kept.end());
  for (const auto& [name, home] : kept) lines.push_back("kept the home of " + name + ": " + home);
  written_.clear();
  kept_.clear();
  return lines;
}

}  // namespace golden
