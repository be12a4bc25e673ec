// Repeated attempts of every case (GOLDEN_REPEAT=N): what the variable asks,
// and what the code of a case, and every tool it runs, tell the attempt under
// way. The attempts are run by the case's worker (runner/worker.cpp), recorded
// in the case's context (runner/case_context.h) and compared there
// (runner/attempts.h); the section after the report is drawn by
// report/attempt_view.cpp.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "platform/process.h"
#include "runner/attempts.h"
#include "runner/settings.h"

namespace golden {

inline constexpr std::size_t kMostAttempts = 1000;

// How many attempts GOLDEN_REPEAT asks for (1 when unset or empty); the
// one-line reason when its value is not a whole number from 1 to 1000.
std::expected<std::size_t, std::string> repeat_setting(const RunnerSettings& settings);

// What the calling case's code tells its attempt. Nothing happens outside a
// case, or in a run that does not repeat its cases.
//
// A home the attempt made: each of its spellings is [HOME] in what the attempt
// observes (as made, resolved, and with the other separator where the platform
// separates with backslashes).
void note_attempt_home(const std::filesystem::path& home);
// What a golden comparison observed: a short value (an exit code) or bytes (a
// standard output).
void observe_golden_value(std::string_view label, std::string_view value);
void observe_golden_bytes(std::string_view label, std::string_view bytes);
// Whether an entry a case looked for was there.
void observe_entry(const std::filesystem::path& path, bool exists);
// In an update run: what the attempt under way does with the golden file at
// `path` that it would write with `bytes` (outside a repeated case: Write),
// with the reason the case fails for when it is refused.
GoldenAgreement agree_on_golden_file(const std::filesystem::path& path, std::string_view bytes);

// The standard error of every tool a case runs, and a tool that could not be
// started, as the attempt's observations; set as the platform's output observer
// by a run that repeats its cases.
void observe_tool_run(const Command& command, const IoResult<Output>& result);

}  // namespace golden
