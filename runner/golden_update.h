// Golden files that follow the tool on request, and the homes of failing cases
// kept for a look inside. The entry reads the variables once before a run
// starts; case code asks what they say, writes through here, and the entry
// prints what happened once the report is complete.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_error.h"

namespace golden {

inline constexpr const char* kUpdateVariable = "GOLDEN_UPDATE";
inline constexpr const char* kKeepHomeVariable = "GOLDEN_KEEP_HOME";
inline constexpr const char* kContinuousIntegrationVariable = "CI";

// Off: golden files are only read. New: missing ones are written. All: every one
// that differs from what a case observed is written. Force: All, also on CI.
enum class UpdateMode { Off, New, All, Force };

// Reads the variables for the run about to start and begins an empty record of
// it; the one-line reason when the run must not start at all.
std::expected<void, std::string> begin_golden_run();

UpdateMode golden_update_mode();
bool keep_failing_homes();

// Claims `path` for the calling case for the rest of the run and records it as
// read. A file already claimed by another case gives the reason it must not be
// written.
std::optional<std::string> claim_golden_file(const std::filesystem::path& path);

// A golden file to write: its new bytes, whether it existed, and what the line
// after the run adds to its name (": 1 -> 0" for an exit code).
struct GoldenWrite {
  std::filesystem::path path;
  std::string bytes;
  bool existed = false;
  std::string change;
};
// Replaces the file whole (or creates it) and records the line for after the run.
IoResult<void> write_golden_file(const GoldenWrite& write);

// The home of the calling case, which is failing: kept, and named after the run.
void keep_home_of_failing_case(const std::filesystem::path& home) noexcept;

// The path as the lines after the run show it: relative to the project root,
// with forward slashes on every platform.
std::string project_display(const std::filesystem::path& path);

// The lines for standard error once the report is complete: the files written,
// then (after an update of every file in which every case of the program ran and
// passed) the files of the golden folders that no case read, then the homes
// kept. Kept homes are handed over here: from now on nothing removes them.
std::vector<std::string> end_golden_run(bool every_case_ran_and_passed);

}  // namespace golden
