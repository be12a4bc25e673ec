// One run of the cases, made once from the run's options and the runner's
// settings. It knows what the settings made of the run (worker count, stack of a
// case thread, update mode, kept homes, difference view), hands each case it
// starts a context of its own, and owns what the cases record while they run:
// the golden-file claims and writes, the kept homes and the differences. Once
// the report is complete, the entry asks it for what comes after the report.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "runner/attempts.h"
#include "runner/case_context.h"
#include "runner/golden_differences.h"
#include "runner/golden_update.h"
#include "runner/options.h"
#include "runner/settings.h"

namespace golden {

class Run : public std::enable_shared_from_this<Run> {
 public:
  // The run `options` and `settings` describe; the one-line reason when it must
  // not start (a value of GOLDEN_UPDATE, GOLDEN_DIFF or GOLDEN_REPEAT it does
  // not know). An invalid GOLDEN_TEST_THREADS, where the command line left the
  // count open, fails the calling thread.
  static std::expected<std::shared_ptr<Run>, std::string> prepare(const RunOptions& options,
                                                                  const RunnerSettings& settings);

  const RunOptions& options() const { return options_; }
  std::size_t worker_count() const { return workers_; }
  std::size_t stack_bytes() const { return stack_bytes_; }
  UpdateMode update_mode() const { return update_mode_; }
  bool keeps_failing_homes() const { return keep_homes_; }
  bool wants_difference_view() const { return difference_view_; }
  // How many times each case runs (GOLDEN_REPEAT), 1 when once.
  std::size_t attempts() const { return attempts_; }

  // The context of the case with `id` and `name`, which is about to start; it
  // keeps the run alive while it is held.
  CaseHandle open_case(std::size_t id, const std::string& name);

  // Claims `path` for `claimant` for the rest of the run and records it as read.
  // A file already claimed by another case gives the reason it must not be written.
  std::optional<std::string> claim_golden_file(const std::filesystem::path& path, const CaseContext& claimant);
  // Replaces the file whole (or creates it) and records the line for after the run.
  IoResult<void> write_golden_file(const GoldenWrite& write);
  // The home of `owner`, which is failing: kept, and named after the run.
  void keep_home(const std::filesystem::path& home, CaseContext& owner) noexcept;

  // Every difference the cases noted so far, case by case in the order they
  // started; each is taken once.
  std::vector<CaseDifference> take_differences();
  // What the attempts of each case found whose attempts did not all agree, case
  // by case in the order they started; taken once.
  std::vector<CaseAttempts> take_attempt_findings();
  // The lines for standard error once the report is complete: the files written,
  // then (after an update of every file in which every case of the program ran
  // and passed) the files of the golden folders that no case read, then the
  // homes kept. Kept homes are handed over here: from now on nothing removes them.
  std::vector<std::string> after_run_lines(bool every_case_ran_and_passed);

 private:
  struct WrittenFile {
    std::filesystem::path path;
    std::string line;
  };

  Run(const RunOptions& options, std::size_t workers, std::size_t stack_bytes, UpdateMode update_mode, bool keep_homes,
      bool difference_view, std::size_t attempts);

  const RunOptions options_;
  const std::size_t workers_;
  const std::size_t stack_bytes_;
  const UpdateMode update_mode_;
  const bool keep_homes_;
  const bool difference_view_;
  const std::size_t attempts_;

  std::mutex mutex_;
  std::deque<CaseContext> cases_;  // never moved: handles point into it
  std::map<std::filesystem::path, const CaseContext*> claims_;
  std::vector<WrittenFile> written_;
  std::map<std::filesystem::path, std::string> kept_;  // home -> case
};

}  // namespace golden
