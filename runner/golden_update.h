// Golden files that follow the tool on request, and the homes of failing cases
// kept for a look inside. The run reads the variables once, when it is made
// (runner/run.h); the code of a case asks its run, through its case context,
// what they say and writes through it, and the entry prints what happened once
// the report is complete.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/io_error.h"
#include "runner/settings.h"

namespace golden {

// Off: golden files are only read. New: missing ones are written. All: every one
// that differs from what a case observed is written. Force: All, also on CI.
enum class UpdateMode { Off, New, All, Force };

// What GOLDEN_UPDATE (with CI) asks for; the one-line reason when the run must
// not start at all.
std::expected<UpdateMode, std::string> update_mode_setting(const RunnerSettings& settings);
// Whether GOLDEN_KEEP_HOME asks to keep the homes of failing cases.
bool keep_home_setting(const RunnerSettings& settings);
bool updates_every_file(UpdateMode mode);

// A golden file to write: its new bytes, whether it existed, and what the line
// after the run adds to its name (": 1 -> 0" for an exit code).
struct GoldenWrite {
  std::filesystem::path path;
  std::string bytes;
  bool existed = false;
  std::string change;
};

// What the calling case's code asks of its run; outside a case, golden files
// are only read and no home is kept.
UpdateMode golden_update_mode();
bool keep_failing_homes();
// Claims `path` for the calling case for the rest of the run and records it as
// read. A file already claimed by another case gives the reason it must not be
// written.
std::optional<std::string> claim_golden_file(const std::filesystem::path& path);
// Replaces the file whole (or creates it) and records the line for after the run.
IoResult<void> write_golden_file(const GoldenWrite& write);
// The home of the calling case, which is failing: kept, and named after the run.
void keep_home_of_failing_case(const std::filesystem::path& home) noexcept;

// The path as the lines after the run show it: relative to the project root,
// with forward slashes on every platform.
std::string project_display(const std::filesystem::path& path);

}  // namespace golden
